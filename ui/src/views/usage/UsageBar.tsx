import { percentText } from './format';

// A track whose inner span fills `ratio` of it; without a ratio the track stays empty.
export function UsageBar({ ratio, variant }: { ratio: number | null; variant?: string }) {
  return (
    <span className={variant ? `usage-bar ${variant}` : 'usage-bar'}>
      {ratio !== null && <span style={{ width: percentText(ratio) }} />}
    </span>
  );
}
