import * as React from 'react';

/**
 * Gives the focus back, when a dialog closes, to the element that had it as the dialog opened.
 * A dialog without a trigger (the palette from its key, the settings from the menu) would
 * otherwise leave the focus on nothing. When what the dialog did already put the focus somewhere
 * outside it, the focus stays there.
 */
export function useFocusReturn(
  onOpenAutoFocus: ((event: Event) => void) | undefined,
  onCloseAutoFocus: ((event: Event) => void) | undefined,
) {
  const before = React.useRef<HTMLElement | null>(null);
  const content = React.useRef<HTMLDivElement | null>(null);
  return {
    ref: content,
    onOpenAutoFocus: (event: Event) => {
      const active = document.activeElement;
      before.current = active instanceof HTMLElement && active !== document.body ? active : null;
      onOpenAutoFocus?.(event);
    },
    onCloseAutoFocus: (event: Event) => {
      onCloseAutoFocus?.(event);
      if (event.defaultPrevented) return;
      const back = before.current;
      before.current = null;
      if (!back?.isConnected) return;
      event.preventDefault();
      const active = document.activeElement;
      const movedOut = active && active !== document.body && !content.current?.contains(active);
      if (!movedOut) back.focus({ preventScroll: true });
    },
  };
}
