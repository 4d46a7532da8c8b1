import * as React from 'react';

// The element each open dialog gives the focus back to, by its content element. A dialog opened
// from another one that is closing (Settings chosen in the palette) takes over the closing one's.
const returnTargets = new Map<Element, HTMLElement>();

function targetFor(active: Element | null): HTMLElement | null {
  if (!(active instanceof HTMLElement) || active === document.body) {
    // The closing dialog's element already went with it: the latest one still waiting.
    return [...returnTargets.values()].at(-1) ?? null;
  }
  for (const [content, target] of returnTargets) if (content.contains(active)) return target;
  return active;
}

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
  React.useEffect(() => {
    const el = content.current;
    return () => {
      if (el) returnTargets.delete(el);
    };
  }, []);
  return {
    ref: content,
    onOpenAutoFocus: (event: Event) => {
      before.current = targetFor(document.activeElement);
      if (content.current && before.current) returnTargets.set(content.current, before.current);
      onOpenAutoFocus?.(event);
    },
    onCloseAutoFocus: (event: Event) => {
      if (content.current) returnTargets.delete(content.current);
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
