import { useId } from 'react';

// The product mark: one stroke from the upper right to the lower left between two dots, in a diagonal gradient.
export function AppLogo({ size = 24 }: { size?: number }) {
  const gradient = `qm-logo-${useId().replace(/:/g, '')}`;
  return (
    <svg width={size} height={size} viewBox="0 0 64 64" aria-hidden="true" className="app-logo">
      <defs>
        <linearGradient id={gradient} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#2dd4bf" />
          <stop offset="1" stopColor="#6366f1" />
        </linearGradient>
      </defs>
      <path
        d="M48 13 C30 13 26 24 34 32 C42 40 36 51 16 51"
        fill="none"
        stroke={`url(#${gradient})`}
        strokeWidth={8}
        strokeLinecap="round"
        strokeLinejoin="round"
      />
      <circle cx={48} cy={13} r={6.5} fill="#2dd4bf" />
      <circle cx={16} cy={51} r={6.5} fill="#6366f1" />
    </svg>
  );
}
