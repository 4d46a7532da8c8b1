import { Fragment, useState, type KeyboardEvent } from 'react';
import {
  Command,
  CommandEmpty,
  CommandGroup,
  CommandInput,
  CommandItem,
  CommandList,
  CommandSeparator,
  CommandShortcut,
} from '@/components/ui/command';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/components/ui/dialog';
import { t } from '@/shared/i18n';
import { shortcutText, type ShortcutName } from '@/shared/lib/shortcutKeys';
import type { CliTool } from '@/shared/lib/types';
import { useAppStore } from '@/store';
import type { PaletteActions } from '../shortcuts/actions';
import { fuzzyScore } from './fuzzy';

export interface CommandPaletteProps {
  actions: PaletteActions;
}

export interface PaletteItem {
  text: string;
  /** the page-wide shortcut that does the same, shown beside the text */
  shortcut?: ShortcutName;
  run: () => void;
}

export interface PaletteGroup {
  heading: string;
  items: PaletteItem[];
}

interface PaletteState {
  cliTools: CliTool[];
  sidebarOpen: boolean;
  previewUrl: string | null;
}

/** The address with its whole query replaced by a fresh cache-busting one. */
export function refreshedUrl(url: string, now: number): string {
  return `${url.split('?')[0]}?_r=${now}`;
}

/** The palette's groups and items, in order. None of them needs an open project. */
export function paletteGroups(state: PaletteState, actions: PaletteActions): PaletteGroup[] {
  const store = () => useAppStore.getState();
  const assistants = state.cliTools
    .filter((tool) => tool.installed)
    .map((tool) => ({ text: `${t('run')} ${tool.name}`, run: () => void actions.spawnTab(tool.bin, tool.name) }));
  const { previewUrl } = state;
  const refresh = previewUrl
    ? [{ text: t('refreshPreview'), run: () => store().setPreviewUrl(refreshedUrl(previewUrl, Date.now())) }]
    : [];
  return [
    {
      heading: t('terminal'),
      items: [
        { text: t('newTerminal'), shortcut: 'newTerminal', run: () => void actions.spawnTab(undefined, t('terminal')) },
        ...assistants,
      ],
    },
    {
      heading: t('view'),
      items: [
        {
          text: state.sidebarOpen ? t('hideSidebar') : t('showSidebar'),
          shortcut: 'toggleSidebar',
          run: () => store().toggleSidebar(),
        },
        { text: t('desktop'), run: () => store().setViewport('desktop') },
        { text: t('tablet'), run: () => store().setViewport('tablet') },
        { text: t('mobile'), run: () => store().setViewport('mobile') },
        ...refresh,
      ],
    },
    {
      heading: t('project'),
      items: [
        { text: `${t('openProject')}…`, run: () => void actions.handleOpenFolder() },
        { text: t('closeProject'), run: () => void actions.closeProject() },
        { text: t('settings'), shortcut: 'settings', run: () => store().setSettingsOpen(true) },
      ],
    },
  ];
}

/** The keys an item names beside its text, as the shortcut table has them. */
export const hintOf = (item: PaletteItem) => (item.shortcut ? shortcutText(item.shortcut) : undefined);

/** What the filter reads of an item: its text and its hint. */
export const valueOf = (item: PaletteItem) => {
  const hint = hintOf(item);
  return hint ? `${item.text} ${hint}` : item.text;
};

/**
 * The groups that the search leaves: items that match, best first; groups
 * without one dropped, the rest ordered by their best item. Equal scores keep
 * the palette's own order.
 */
export function filterGroups(groups: PaletteGroup[], search: string): PaletteGroup[] {
  if (!search) return groups;
  const ranked = groups
    .map((group) => {
      const items = group.items
        .map((item) => ({ item, score: fuzzyScore(valueOf(item), search) }))
        .filter((entry) => entry.score > 0)
        .sort((a, b) => b.score - a.score);
      return { heading: group.heading, items, best: items[0]?.score ?? 0 };
    })
    .filter((group) => group.items.length > 0)
    .sort((a, b) => b.best - a.best);
  return ranked.map((group) => ({ heading: group.heading, items: group.items.map((entry) => entry.item) }));
}

/** The searchable command dialog; open exactly while the store's `commandPaletteOpen` is set. */
export function CommandPalette({ actions }: CommandPaletteProps) {
  const open = useAppStore((s) => s.commandPaletteOpen);
  const setOpen = useAppStore((s) => s.setCommandPaletteOpen);

  return (
    <Dialog open={open} onOpenChange={setOpen}>
      <DialogContent className="overflow-hidden p-0" showCloseButton={false}>
        <DialogTitle className="sr-only">{t('commandPalette')}</DialogTitle>
        <DialogDescription className="sr-only">{t('searchCommandsDesc')}</DialogDescription>
        {/* Drawn only while open, so every opening starts with an empty search. */}
        <PaletteBody actions={actions} onDone={() => setOpen(false)} />
      </DialogContent>
    </Dialog>
  );
}

function PaletteBody({ actions, onDone }: CommandPaletteProps & { onDone: () => void }) {
  const cliTools = useAppStore((s) => s.cliTools);
  const sidebarOpen = useAppStore((s) => s.sidebarOpen);
  const previewUrl = useAppStore((s) => s.previewUrl);
  const [search, setSearch] = useState('');
  const [selected, setSelected] = useState('');

  // The palette ranks the items itself: the list's own sorting does not reorder groups.
  const groups = filterGroups(paletteGroups({ cliTools, sidebarOpen, previewUrl }, actions), search);
  const choose = (item: PaletteItem) => {
    item.run();
    onDone();
  };

  // Ctrl+N / Ctrl+J and Ctrl+P move by key position, like the page's shortcuts,
  // so they work under any keyboard layout; the list handles the arrows, Home and End.
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return;
    const step = event.code === 'KeyN' || event.code === 'KeyJ' ? 1 : event.code === 'KeyP' ? -1 : 0;
    if (step === 0) return;
    event.preventDefault();
    const values = groups.flatMap((group) => group.items.map(valueOf));
    const at = values.indexOf(selected);
    const next = values[at + step];
    if (at >= 0 && next !== undefined) setSelected(next);
  };

  return (
    <Command
      data-command-palette=""
      label={t('commandPalette')}
      shouldFilter={false}
      vimBindings={false}
      value={selected}
      onValueChange={setSelected}
      onKeyDown={onKeyDown}
      className="[&_[cmdk-group-heading]]:px-2 [&_[cmdk-group-heading]]:font-medium [&_[cmdk-group-heading]]:text-muted-foreground [&_[cmdk-group]]:px-2 [&_[cmdk-item]]:px-2 [&_[cmdk-item]]:py-2"
    >
      <CommandInput placeholder={t('searchCommands')} value={search} onValueChange={setSearch} className="h-9" />
      <CommandList>
        <CommandEmpty>{t('nothingFound')}</CommandEmpty>
        {groups.map((group, index) => (
          <Fragment key={group.heading}>
            {index > 0 && !search && <CommandSeparator />}
            <CommandGroup heading={group.heading}>
              {group.items.map((item) => (
                <CommandItem key={valueOf(item)} value={valueOf(item)} onSelect={() => choose(item)}>
                  <span>{item.text}</span>
                  {item.shortcut && <CommandShortcut>{hintOf(item)}</CommandShortcut>}
                </CommandItem>
              ))}
            </CommandGroup>
          </Fragment>
        ))}
      </CommandList>
    </Command>
  );
}
