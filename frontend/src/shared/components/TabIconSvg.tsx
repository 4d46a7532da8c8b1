/** Terminal-tab icon chosen by the tab's command word ("shell" for a plain terminal). */
export function TabIconSvg({ icon, size = 12 }: { icon: string; size?: number }) {
  const common = { width: size, height: size, viewBox: '0 0 24 24', 'data-icon': icon } as const;
  switch (icon) {
    case 'shell':
      return (
        <svg {...common} fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round">
          <path d="m4 17 6-6-6-6" />
          <path d="M12 19h8" />
        </svg>
      );
    case 'claude':
      return (
        <svg {...common}>
          <circle cx="12" cy="12" r="11" fill="#D97757" />
          <path
            d="m7.5 12.5 3 3 6-7"
            fill="none"
            stroke="#fff"
            strokeWidth={2}
            strokeLinecap="round"
            strokeLinejoin="round"
          />
        </svg>
      );
    case 'gemini':
      return (
        <svg {...common}>
          <circle cx="12" cy="12" r="11" fill="#4285F4" />
          <path
            d="M12 6v12M6.8 9l10.4 6M6.8 15l10.4-6"
            fill="none"
            stroke="#fff"
            strokeWidth={1.8}
            strokeLinecap="round"
          />
        </svg>
      );
    case 'codex':
      return (
        <svg {...common}>
          <circle cx="12" cy="12" r="11" fill="#10A37F" />
          <path d="M12 7v10M7 12h10" fill="none" stroke="#fff" strokeWidth={2} strokeLinecap="round" />
        </svg>
      );
    default:
      return (
        <svg {...common} fill="none" stroke="currentColor" strokeWidth={2}>
          <rect x="3" y="3" width="18" height="18" rx="4" />
        </svg>
      );
  }
}
