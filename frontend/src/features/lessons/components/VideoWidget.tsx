import { useRef, useState } from 'react';
import { Play } from 'lucide-react';

export function VideoWidget({ url, thumbnail }: { url: string; thumbnail?: string }) {
  const [poster, setPoster] = useState(Boolean(thumbnail));
  const ref = useRef<HTMLVideoElement>(null);
  return (
    <div className="relative w-[420px] max-w-full overflow-hidden rounded-xl bg-black">
      {poster && (
        <button
          type="button"
          data-testid="video-poster"
          onClick={() => {
            setPoster(false);
            void ref.current?.play?.()?.catch?.(() => undefined);
          }}
          className="relative block aspect-video w-full"
        >
          {/* The frame keeps the video's shape, so the play badge stays a target when the image fails. */}
          <img src={thumbnail} alt="" className="size-full object-cover" />
          <span className="absolute inset-0 m-auto flex size-12 items-center justify-center rounded-full bg-black/60">
            <Play className="size-6 text-white" />
          </span>
          <span className="absolute bottom-2 left-2 text-[10px] font-semibold text-white">ВИДЕО-УРОК</span>
        </button>
      )}
      <video
        ref={ref}
        data-testid="lesson-video"
        src={url}
        poster={thumbnail}
        controls
        preload="metadata"
        className={poster ? 'hidden' : 'w-full'}
      />
    </div>
  );
}
