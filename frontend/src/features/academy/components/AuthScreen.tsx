import { useState, type FormEvent } from 'react';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import { MorivLogo } from '@/shared/components/MorivLogo';
import { t } from '@/shared/i18n';
import { MAKER_WEB_ORIGIN } from '@/shared/lib/constants';
import { openUrl } from '@/shared/lib/opener';
import { useAppStore } from '@/store';
import { GitHubMark, GoogleMark } from './BrandMarks';

/** The full-window sign-in screen, shown instead of the workspace while signed out. */
export function AuthScreen() {
  const authLoading = useAppStore((s) => s.authLoading);
  const authError = useAppStore((s) => s.authError);
  const signIn = useAppStore((s) => s.signIn);
  const signInWithOAuth = useAppStore((s) => s.signInWithOAuth);
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const canSubmit = !authLoading && email !== '' && password !== '';

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (email === '' || password === '' || authLoading) return;
    void signIn(email, password);
  };

  return (
    <div data-testid="auth-screen" className="flex h-full w-full flex-col bg-m-bg text-m-text">
      <div data-moriv-drag-region="" data-testid="auth-drag-strip" className="h-[52px] w-full shrink-0" />
      <div className="flex flex-1 items-center justify-center overflow-y-auto">
        <div className="flex w-[320px] flex-col items-stretch gap-4 pb-16">
          <div className="flex flex-col items-center gap-2">
            <MorivLogo height={40} />
            <p className="text-[13px] text-m-text-dim">{t('authScreenTagline')}</p>
          </div>
          <div className="flex flex-col gap-2">
            <Button
              variant="outline"
              data-testid="sign-in-github"
              disabled={authLoading}
              onClick={() => void signInWithOAuth('github')}
            >
              <GitHubMark className="size-4" />
              {t('signInWithGithub')}
            </Button>
            <Button variant="outline" disabled={authLoading} onClick={() => void signInWithOAuth('google')}>
              <GoogleMark className="size-4" />
              {t('signInWithGoogle')}
            </Button>
          </div>
          <div className="flex items-center gap-3 text-[12px] text-m-text-dim" role="separator">
            <span className="h-px flex-1 bg-m-border" />
            {t('or')}
            <span className="h-px flex-1 bg-m-border" />
          </div>
          <form className="flex flex-col gap-2" onSubmit={submit}>
            <Input
              type="email"
              placeholder={t('signInEmail')}
              autoComplete="email"
              value={email}
              disabled={authLoading}
              onChange={(e) => setEmail(e.target.value)}
            />
            <Input
              type="password"
              placeholder={t('signInPassword')}
              autoComplete="current-password"
              value={password}
              disabled={authLoading}
              onChange={(e) => setPassword(e.target.value)}
            />
            <Button type="submit" disabled={!canSubmit}>
              {authLoading ? '...' : t('signIn')}
            </Button>
          </form>
          {authError && (
            <p role="alert" className="text-[12px] text-red-400">
              {authError}
            </p>
          )}
          <p className="text-center text-[12px] text-m-text-dim">
            {t('authScreenCreateAccount')}{' '}
            <button
              type="button"
              className="text-m-accent hover:underline"
              onClick={() => void openUrl(`${MAKER_WEB_ORIGIN}/signup`).catch(() => {})}
            >
              {t('authScreenCreateAccountLink')}
            </button>
          </p>
        </div>
      </div>
    </div>
  );
}
