// The side panel's hosted bodies that other areas build: source control, the activity log
// and the remote connections. Each is mounted only while its tab is chosen.

export function GitPanelBody() {
  return <div data-testid="side-body-git" className="h-full" />;
}

export function ActivityPanelBody() {
  return <div data-testid="side-body-activity" className="h-full" />;
}

export function RemotePanelBody() {
  return <div data-testid="side-body-ssh" className="h-full" />;
}
