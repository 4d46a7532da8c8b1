/** A desktop notification that a background tab's process ended; any failure is ignored. */
export function notifyProcessFinished(body: string): void {
  try {
    if (typeof Notification === 'undefined') return;
    const show = () => {
      try {
        new Notification('Moriv', { body, silent: false });
      } catch {
        // no notification service
      }
    };
    if (Notification.permission === 'granted') show();
    else if (Notification.permission === 'default')
      Notification.requestPermission()
        .then((p) => p === 'granted' && show())
        .catch(() => {});
  } catch {
    // a page without desktop notifications simply goes without
  }
}
