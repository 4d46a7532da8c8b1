import { UserIcon } from 'lucide-react';
import { Avatar, AvatarFallback, AvatarImage } from '@/components/ui/avatar';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '@/components/ui/dropdown-menu';
import { toast } from 'sonner';
import { t } from '@/shared/i18n';
import { useAppStore } from '@/store';
import { initialsOf } from '../lib/initials';

function metadataText(meta: Record<string, unknown> | undefined, key: string): string | null {
  const value = meta?.[key];
  return typeof value === 'string' && value !== '' ? value : null;
}

/** The account button at the foot of the terminal tab column. */
export function ProfileButton() {
  const user = useAppStore((s) => s.academyUser);
  const isAuthenticated = useAppStore((s) => s.isAuthenticated);
  const signOut = useAppStore((s) => s.signOut);
  const signInWithOAuth = useAppStore((s) => s.signInWithOAuth);
  const startSignIn = async () => {
    await signInWithOAuth('github');
    // A sign-in that could not start says why, here where it was asked for.
    const error = useAppStore.getState().authError;
    if (error) toast.error(error);
  };

  const signedIn = isAuthenticated && user !== null;
  const fullName = metadataText(user?.user_metadata, 'full_name');
  const avatarUrl = metadataText(user?.user_metadata, 'avatar_url');
  const email = user?.email ?? '';
  const shown = fullName ?? (email || t('profile'));

  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <button
          type="button"
          data-testid="profile-button"
          aria-label={t('profile')}
          className="flex w-full min-w-0 items-center gap-2 rounded-md px-2 py-1.5 text-left text-[12px] text-m-text-dim hover:bg-white/[0.05] hover:text-m-text"
        >
          {signedIn ? (
            <Avatar size="sm">
              {avatarUrl && <AvatarImage src={avatarUrl} alt="" />}
              <AvatarFallback className="text-[10px]">{initialsOf(fullName, email)}</AvatarFallback>
            </Avatar>
          ) : (
            <UserIcon className="size-4 shrink-0" />
          )}
          <span className="min-w-0 flex-1 truncate">{signedIn ? shown : t('signIn')}</span>
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent side="top" align="start" className="min-w-[200px]">
        {signedIn ? (
          <>
            <DropdownMenuLabel className="flex flex-col gap-0.5">
              <span className="text-[11px] font-normal text-m-text-dim">{t('signedInAs')}</span>
              <span className="truncate text-[12px]">{email}</span>
            </DropdownMenuLabel>
            <DropdownMenuSeparator />
            <DropdownMenuItem onSelect={() => void signOut().catch((err: unknown) => console.error('[signOut]', err))}>
              {t('signOut')}
            </DropdownMenuItem>
          </>
        ) : (
          <DropdownMenuItem onSelect={() => void startSignIn()}>{t('signIn')}</DropdownMenuItem>
        )}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
