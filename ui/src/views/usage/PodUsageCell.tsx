// A pod's (or container's) use of one resource, against its limit or, without one, its request.
import { someAmount, percentText } from './format';
import { UsageBar } from './UsageBar';
import './usage.css';

export interface PodUsageCellProps {
  value: number;
  limit: number | null | undefined;
  request: number | null | undefined;
  fmt: (amount: number) => string;
}

// Only a limit makes a pod hot: using more than it requested is normal, running into its limit is not.
const hotShare = 0.9;

export function PodUsageCell({ value, limit, request, fmt }: PodUsageCellProps) {
  const lim = someAmount(limit);
  const req = someAmount(request);
  const ratio = lim !== null ? value / lim : req !== null ? value / req : null;
  const hot = lim !== null && value / lim >= hotShare;
  const title =
    `${fmt(value)} used${req !== null ? ` · request ${fmt(req)}` : ''}` +
    (lim !== null ? ` · limit ${fmt(lim)}` : ' · no limit');
  return (
    <span className="usage-cell" title={title}>
      <span className="usage-val">{fmt(value)}</span>
      {ratio === null ? <span className="usage-none">no limit</span> : <UsageBar ratio={Math.min(1, ratio)} />}
      <span className={hot ? 'usage-pct hot' : 'usage-pct'}>
        {ratio === null ? '' : `${hot ? '⚠ ' : ''}${percentText(ratio)}`}
      </span>
    </span>
  );
}
