import { useEffect, useRef, useState } from 'react';

/** Follows the end of a list until the reader scrolls up; back on near the bottom. */
export function useAutoScroll(count: number) {
  const listRef = useRef<HTMLDivElement>(null);
  const [auto, setAuto] = useState(true);
  useEffect(() => {
    const el = listRef.current;
    if (auto && el) el.scrollTop = el.scrollHeight;
  }, [count, auto]);
  const onScroll = () => {
    const el = listRef.current;
    if (el) setAuto(el.scrollHeight - el.scrollTop - el.clientHeight < 30);
  };
  const toBottom = () => {
    setAuto(true);
    const el = listRef.current;
    if (el) el.scrollTop = el.scrollHeight;
  };
  return { listRef, auto, onScroll, toBottom };
}
