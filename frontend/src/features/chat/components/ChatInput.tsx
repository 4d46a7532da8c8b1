import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Mic, MicOff, Send, Square } from 'lucide-react';
import { t } from '@/shared/i18n';
import { tWithKeys } from '@/shared/lib/shortcutKeys';

export interface ChatInputProps {
  onSend: (text: string) => void;
  onStop: () => void;
  isStreaming: boolean;
}

interface RecognitionResult {
  isFinal: boolean;
  length: number;
  0?: { transcript: string };
}
interface Recognition {
  continuous: boolean;
  interimResults: boolean;
  lang: string;
  onresult: ((e: { resultIndex: number; results: ArrayLike<RecognitionResult> }) => void) | null;
  onend: (() => void) | null;
  onerror: ((e: { error: string }) => void) | null;
  start: () => void;
  stop: () => void;
}
type RecognitionCtor = new () => Recognition;

function recognitionCtor(): RecognitionCtor | null {
  const w = window as unknown as { SpeechRecognition?: RecognitionCtor; webkitSpeechRecognition?: RecognitionCtor };
  return w.SpeechRecognition ?? w.webkitSpeechRecognition ?? null;
}

const MAX_HEIGHT = 150;

function joined(base: string, extra: string): string {
  if (!extra) return base;
  return base === '' || base.endsWith(' ') ? base + extra : `${base} ${extra}`;
}

export function ChatInput({ onSend, onStop, isStreaming }: ChatInputProps) {
  const [text, setText] = useState('');
  const [listening, setListening] = useState(false);
  const recognition = useRef<Recognition | null>(null);
  const voiceBase = useRef('');
  const box = useRef<HTMLTextAreaElement>(null);
  const Ctor = recognitionCtor();

  const resize = () => {
    const el = box.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(el.scrollHeight, MAX_HEIGHT)}px`;
  };
  useEffect(resize, [text]);

  const send = () => {
    const trimmed = text.trim();
    if (!trimmed || isStreaming) return;
    recognition.current?.stop();
    onSend(trimmed);
    setText('');
    voiceBase.current = '';
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      send();
    }
  };

  const toggleVoice = () => {
    if (listening && recognition.current) {
      recognition.current.stop();
      return;
    }
    if (!Ctor) return;
    const r = new Ctor();
    r.continuous = true;
    r.interimResults = true;
    r.lang = navigator.language || 'en-US';
    voiceBase.current = text;
    r.onresult = (e) => {
      let final = '';
      let interim = '';
      for (let i = e.resultIndex; i < e.results.length; i++) {
        const res = e.results[i];
        const alt = res[0];
        if (!alt) continue;
        if (res.isFinal) final += alt.transcript;
        else interim += alt.transcript;
      }
      if (final) voiceBase.current = joined(voiceBase.current, final);
      setText(joined(voiceBase.current, interim));
    };
    r.onend = () => {
      setText(voiceBase.current);
      setListening(false);
      recognition.current = null;
    };
    r.onerror = (e) => {
      console.error('[Voice]', e.error);
      setListening(false);
      recognition.current = null;
    };
    recognition.current = r;
    r.start();
    setListening(true);
  };

  return (
    <div className="shrink-0 border-t border-m-border p-2">
      <div className="flex items-end gap-1.5">
        <textarea
          ref={box}
          data-testid="chat-input"
          rows={1}
          value={text}
          disabled={isStreaming}
          placeholder={listening ? t('voiceListening') : tWithKeys('chatPlaceholder', 'sendMessage')}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKeyDown}
          style={{ maxHeight: MAX_HEIGHT }}
          className={`min-w-0 flex-1 resize-none overflow-y-auto rounded-md border bg-black/20 px-2 py-1.5 text-[12.5px] text-m-text outline-none placeholder:text-m-text-tertiary disabled:opacity-60 ${
            listening ? 'border-red-500' : 'border-m-border focus:border-m-accent'
          }`}
        />
        {Ctor && !isStreaming && (
          <button
            type="button"
            data-testid="chat-voice"
            title={listening ? t('voiceStop') : t('voiceStart')}
            aria-label={listening ? t('voiceStop') : t('voiceStart')}
            onClick={toggleVoice}
            className={`rounded-md p-1.5 ${listening ? 'text-red-400' : 'text-m-text-secondary hover:text-m-text'}`}
          >
            {listening ? <MicOff size={15} /> : <Mic size={15} />}
          </button>
        )}
        {isStreaming ? (
          <button
            type="button"
            data-testid="chat-stop"
            title={t('chatStop')}
            aria-label={t('chatStop')}
            onClick={onStop}
            className="rounded-md p-1.5 text-red-400 hover:text-red-300"
          >
            <Square size={15} fill="currentColor" />
          </button>
        ) : (
          <button
            type="button"
            data-testid="chat-send"
            title={t('chatSend')}
            aria-label={t('chatSend')}
            onClick={send}
            className="rounded-md p-1.5 text-m-accent hover:text-m-accent-light"
          >
            <Send size={15} />
          </button>
        )}
      </div>
      {isStreaming && (
        <div className="mt-1 flex items-center gap-1.5 text-[11px] text-m-text-secondary" data-testid="chat-status">
          <span className="h-1.5 w-1.5 animate-pulse rounded-full bg-m-accent" />
          {t('chatStreaming')}
        </div>
      )}
      {listening && (
        <div className="mt-1 flex items-center gap-1.5 text-[11px] text-m-text-secondary">
          <span className="h-1.5 w-1.5 animate-pulse rounded-full bg-red-500" />
          {t('voiceListening')}
        </div>
      )}
    </div>
  );
}
