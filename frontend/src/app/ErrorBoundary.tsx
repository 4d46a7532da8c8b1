import { Component, type ErrorInfo, type ReactNode } from 'react';
import { RotateCwIcon } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { captureException } from '@/shared/lib/analytics';
import { t } from '@/shared/i18n';

interface ErrorBoundaryProps {
  children?: ReactNode;
  fallbackTitle?: string;
  /** names the area in the console line */
  name?: string;
}

interface ErrorBoundaryState {
  failed: boolean;
  /** the message of a thrown Error; "" for any other thrown value */
  message: string;
}

/** Contains a failure while drawing an area: shows an error screen there, reports it once per failure. */
export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  state: ErrorBoundaryState = { failed: false, message: '' };

  static getDerivedStateFromError(error: unknown): ErrorBoundaryState {
    // A thrown undefined or string says nothing a learner can use: it reads as the unknown error.
    return { failed: true, message: error instanceof Error ? error.message : '' };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    const tag = this.props.name ? `[ErrorBoundary:${this.props.name}]` : '[ErrorBoundary]';
    console.error(tag, error, info.componentStack);
    captureException(error, { extra: { componentStack: info.componentStack ?? '' } });
  }

  private reset = () => this.setState({ failed: false, message: '' });

  render() {
    const { failed, message } = this.state;
    if (!failed) return this.props.children;
    return (
      <div
        role="alert"
        className="flex h-full w-full flex-1 flex-col items-center justify-center gap-3 p-6 text-center"
      >
        <div className="flex size-10 items-center justify-center rounded-lg bg-red-500/10 text-base font-semibold text-red-400">
          !
        </div>
        <div className="max-w-[280px] text-[13px] font-medium text-m-text">
          {this.props.fallbackTitle ?? t('somethingWentWrong')}
        </div>
        <div className="max-w-[280px] break-words text-[11px] text-m-text-tertiary">{message || t('unknownError')}</div>
        <Button variant="ghost" size="sm" onClick={this.reset}>
          <RotateCwIcon />
          {t('reload')}
        </Button>
      </div>
    );
  }
}
