// The side panel's hosted bodies that other areas build: source control, the activity log
// and the remote connections. Each is mounted only while its tab is chosen.
import { ActivityPanel } from '@/features/activity';
import { GitPanel } from '@/features/git';
import { SshConnectionList } from '@/features/ssh/lazy';

export function GitPanelBody() {
  return (
    <div data-testid="side-body-git" className="h-full">
      <GitPanel />
    </div>
  );
}

export function ActivityPanelBody() {
  return (
    <div data-testid="side-body-activity" className="h-full">
      <ActivityPanel />
    </div>
  );
}

export function RemotePanelBody() {
  return (
    <div data-testid="side-body-ssh" className="h-full">
      <SshConnectionList />
    </div>
  );
}
