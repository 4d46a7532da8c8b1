import { describe, expect, it } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import { fakeHost } from '@/test/fakeHost';
import { useAppStore } from '@/store';
import { mentorWidthAt, splitRatioAt, useMentorDrag, useSplitDrag, useVerticalSplit } from './drags';

describe('splitRatioAt', () => {
  it.each([
    ['the middle', 600, 100, 1000, 0.5],
    ['far past the left edge', -5000, 100, 1000, 0.2],
    ['far past the right edge', 9000, 100, 1000, 0.8],
    ['just inside the lower bound', 310, 100, 1000, 0.21],
    ['exactly at 0.2', 300, 100, 1000, 0.2],
    ['a container with no size', 500, 0, 0, 0.5],
  ])('%s', (_name, pointer, start, size, expected) => {
    expect(splitRatioAt(pointer, start, size)).toBeCloseTo(expected, 10);
  });

  it('mentor width grows as the pointer moves left', () => {
    expect(mentorWidthAt(380, 1000, 900)).toBe(480);
    expect(mentorWidthAt(380, 1000, 1100)).toBe(280);
  });
});

function Horizontal() {
  const { panelsRef, isDragging, startDrag } = useSplitDrag();
  return (
    <div ref={panelsRef} data-testid="box">
      <div data-testid="handle" data-dragging={isDragging} onMouseDown={startDrag} />
    </div>
  );
}

function Vertical() {
  const { containerRef, startDrag } = useVerticalSplit();
  return (
    <div ref={containerRef} data-testid="box">
      <div data-testid="handle" onMouseDown={startDrag} />
    </div>
  );
}

function Mentor() {
  const { startDrag } = useMentorDrag();
  return <div data-testid="handle" onMouseDown={startDrag} />;
}

function placeBox() {
  const box = screen.queryByTestId('box');
  if (box) box.getBoundingClientRect = () => ({ left: 100, top: 50, width: 1000, height: 500 }) as DOMRect;
}

describe('split drags in the page', () => {
  it('writes the clamped ratio on every move, shows the resize cursor, and stops at release', () => {
    render(<Horizontal />);
    placeBox();
    fireEvent.mouseDown(screen.getByTestId('handle'), { clientX: 600 });
    expect(document.body.style.cursor).toBe('col-resize');
    expect(document.body.style.userSelect).toBe('none');
    for (const x of [400, 0, 2000]) fireEvent.mouseMove(window, { clientX: x });
    expect(fakeHost.settingWrites()).toEqual([
      ['splitRatio', '0.3'],
      ['splitRatio', '0.2'],
      ['splitRatio', '0.8'],
    ]);
    expect(useAppStore.getState().splitRatio).toBe(0.8);

    fireEvent.mouseUp(window);
    expect(document.body.style.cursor).toBe('');
    fireEvent.mouseMove(window, { clientX: 600 });
    expect(fakeHost.settingWrites()).toHaveLength(3);
  });

  it('the editor split works on heights', () => {
    render(<Vertical />);
    placeBox();
    fireEvent.mouseDown(screen.getByTestId('handle'));
    expect(document.body.style.cursor).toBe('row-resize');
    fireEvent.mouseMove(window, { clientY: 350 });
    fireEvent.mouseUp(window);
    expect(fakeHost.settingWrites()).toEqual([['editorSplitRatio', '0.6']]);
  });

  it('the mentor drag sets the width from where the press began, within 280..600', () => {
    render(<Mentor />);
    fireEvent.mouseDown(screen.getByTestId('handle'), { clientX: 1000 });
    fireEvent.mouseMove(window, { clientX: 950 });
    fireEvent.mouseMove(window, { clientX: 100 });
    fireEvent.mouseUp(window);
    expect(fakeHost.settingWrites()).toEqual([
      ['mentorWidth', '430'],
      ['mentorWidth', '600'],
    ]);
  });
});
