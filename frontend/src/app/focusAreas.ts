// F6 and Shift+F6 move the keyboard between the window's areas, as GTK programs and desktop
// editors do. It is the one way out of the terminal, whose shell rightly keeps Tab for itself.
// Each area is an element marked with `data-focus-area`; one not drawn is skipped.

export const FOCUS_AREAS = ['header', 'side', 'editor', 'terminal', 'preview', 'mentor'] as const;
export type FocusArea = (typeof FOCUS_AREAS)[number];

export const FOCUS_AREA_ATTRIBUTE = 'data-focus-area';

/** Where the keyboard lands in an area it has not been in yet, before its first focus stop. */
const LANDING: Partial<Record<FocusArea, string>> = {
  editor: '.cm-content',
  terminal: '.xterm-helper-textarea',
  mentor: '[data-testid="chat-input"]',
};

const TABBABLE = [
  'a[href]',
  'button',
  'input',
  'select',
  'textarea',
  'iframe',
  '[tabindex]',
  '[contenteditable]:not([contenteditable="false"])',
].join(',');

/** The element the focus was last on in each area, so coming back returns there. */
const lastFocused = new Map<FocusArea, HTMLElement>();

function areaOf(element: Element | null): { name: FocusArea; element: HTMLElement } | null {
  const area = element?.closest<HTMLElement>(`[${FOCUS_AREA_ATTRIBUTE}]`);
  if (!area) return null;
  const name = area.getAttribute(FOCUS_AREA_ATTRIBUTE) as FocusArea;
  return FOCUS_AREAS.includes(name) ? { name, element: area } : null;
}

/** Out of view: hidden itself or inside something hidden (a parked terminal, a folded panel). */
function hidden(element: HTMLElement): boolean {
  return element.closest('[hidden], [aria-hidden="true"], [inert]') !== null;
}

function focusable(element: HTMLElement): boolean {
  if (hidden(element) || element.matches(':disabled')) return false;
  const tabindex = element.getAttribute('tabindex');
  return tabindex === null || Number(tabindex) >= 0 || element.matches(Object.values(LANDING).join(','));
}

function shownAreas(): { name: FocusArea; element: HTMLElement }[] {
  const found = [...document.querySelectorAll<HTMLElement>(`[${FOCUS_AREA_ATTRIBUTE}]`)]
    .map((element) => areaOf(element))
    .filter((area): area is { name: FocusArea; element: HTMLElement } => area !== null && !hidden(area.element));
  return FOCUS_AREAS.flatMap((name) => found.filter((area) => area.name === name));
}

/** The element of an area the keyboard goes to: where it was, else the landing place, else the first stop. */
function targetIn(area: { name: FocusArea; element: HTMLElement }): HTMLElement | null {
  const last = lastFocused.get(area.name);
  if (last?.isConnected && area.element.contains(last) && focusable(last)) return last;
  const landing = LANDING[area.name];
  const candidates = [
    ...(landing ? [...area.element.querySelectorAll<HTMLElement>(landing)] : []),
    ...area.element.querySelectorAll<HTMLElement>(TABBABLE),
  ];
  return candidates.find(focusable) ?? null;
}

export const LANDED_ATTRIBUTE = 'data-focus-landed';

/**
 * The browser shows a ring on a focus moved by script only when the focus before came from the
 * keyboard too; F6 is the keyboard, even when the element it leaves was clicked.
 */
function showRing(target: HTMLElement) {
  target.setAttribute(LANDED_ATTRIBUTE, '');
  target.addEventListener('blur', () => target.removeAttribute(LANDED_ATTRIBUTE), { once: true });
}

/**
 * Moves the focus to the next (1) or previous (-1) shown area that has somewhere to land.
 * Inside a dialog the key does nothing: a modal dialog keeps the keyboard until it closes.
 */
export function moveFocusArea(step: 1 | -1): boolean {
  const active = document.activeElement;
  if (active?.closest('[role="dialog"], [role="alertdialog"]')) return false;
  const areas = shownAreas();
  if (areas.length === 0) return false;
  const current = areaOf(active);
  const at = current ? areas.findIndex((area) => area.element === current.element) : -1;
  // From outside every area, F6 starts at the first one and Shift+F6 at the last.
  const start = at >= 0 ? at : step === 1 ? -1 : areas.length;
  for (let offset = 1; offset <= areas.length; offset++) {
    const index = (((start + step * offset) % areas.length) + areas.length) % areas.length;
    const area = areas[index];
    if (area.element === current?.element) continue;
    const target = targetIn(area);
    if (!target) continue;
    target.focus();
    showRing(target);
    return true;
  }
  return false;
}

function remember(event: FocusEvent) {
  if (!(event.target instanceof HTMLElement)) return;
  const area = areaOf(event.target);
  if (area) lastFocused.set(area.name, event.target);
}

/** Starts remembering where the focus was in each area; returns the stop. */
export function trackAreaFocus(): () => void {
  document.addEventListener('focusin', remember);
  return () => {
    document.removeEventListener('focusin', remember);
    lastFocused.clear();
  };
}
