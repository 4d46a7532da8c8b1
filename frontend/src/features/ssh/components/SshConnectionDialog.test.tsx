import { describe, expect, it } from 'vitest';
import { act, render, screen } from '@testing-library/react';
import { useTypedKeysKeepTheirField } from '@/shared/hooks/useTypedKeysKeepTheirField';
import { SshConnectionDialog } from './SshConnectionDialog';

// The page mounts the late keys' rule once, for all of it.
function PageKeys() {
  useTypedKeysKeepTheirField(document.body);
  return null;
}

// An event as the window delivers it late: made at `at`, handled now.
function late<E extends Event>(event: E, at: number): E {
  Object.defineProperty(event, 'timeStamp', { value: at });
  return event;
}

const key = (target: Element, k: string, at: number) =>
  act(() => {
    const event = late(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }), at);
    // A key nobody took types itself into the focused field, as the browser's own handling does.
    if (target.dispatchEvent(event) && target instanceof HTMLInputElement) {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(target, target.value + k);
      target.dispatchEvent(new Event('input', { bubbles: true }));
    }
  });

const click = (target: HTMLElement, at: number) =>
  act(() => {
    target.dispatchEvent(late(new MouseEvent('mousedown', { bubbles: true, cancelable: true }), at));
    target.focus();
  });

describe('the connection dialog under keys that arrive after a click', () => {
  it('puts each key into the field that had the focus when it was typed', () => {
    render(
      <>
        <PageKeys />
        <SshConnectionDialog open onClose={() => {}} />
      </>,
    );
    const name = screen.getByLabelText('Connection name') as HTMLInputElement;
    const host = screen.getByLabelText('Host') as HTMLInputElement;
    const port = screen.getByLabelText('Port') as HTMLInputElement;
    act(() => name.focus());
    key(name, 'a', 10);
    // "b" and "c" were typed before the click on Host and "1" before the one on Port, yet each
    // reaches the page after its click; "2" comes after the last click.
    click(host, 30);
    key(host, 'b', 20);
    click(port, 50);
    key(port, 'c', 25);
    key(port, '1', 40);
    key(port, '2', 60);
    expect([name.value, host.value, port.value]).toEqual(['abc', '1', '222']);
  });
});
