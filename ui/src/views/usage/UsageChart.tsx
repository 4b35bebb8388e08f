// One resource of a pod over the chosen window: the latest and peak figures, the line of the samples with the area
// under it, the request and limit as reference lines, and a tip for the sample under the pointer.
import { TriangleAlert } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type PointerEvent } from 'react';
import type { UsageSample } from '../../bridge/types';
import {
  axisMax,
  chartHeight,
  chartPaths,
  margin,
  minChartWidth,
  nearestIndex,
  plotBottom,
  pointsOf,
  rangeText,
  ticksOf,
  unmeasuredChartWidth,
  xOf,
  yOf,
  type Frame,
  type Pick,
  type Point,
} from './chartGeometry';
import { percentText, someAmount } from './format';
import './charts.css';

export interface UsageChartProps {
  title: string;
  samples: readonly UsageSample[];
  pick: Pick;
  request: number | null;
  limit: number | null;
  fmt: (amount: number) => string;
  // Base units per display unit step: 1000 for cores (a step of 1m), 1/1,048,576 for bytes (a step of 1 Mi).
  unit: number;
  // The window, in seconds.
  range: number;
  // The end of the window, in ms since the epoch.
  now: number;
}

// At this share of its limit the pod is about to be throttled or killed.
const hotShare = 0.9;
const tipWidth = 170;

// The plot's content width, followed as the panel is resized; the default until the first measurement.
function usePlotWidth() {
  const plot = useRef<HTMLDivElement>(null);
  const [observed, setObserved] = useState<number | null>(null);
  useEffect(() => {
    const observer = new ResizeObserver(([entry]) => setObserved(entry.contentRect.width));
    observer.observe(plot.current!);
    return () => observer.disconnect();
  }, []);
  return { plot, width: observed === null ? unmeasuredChartWidth : Math.max(minChartWidth, observed) };
}

// Limit first: that is what throttles or kills the pod; otherwise what it asked for.
function reference(limit: number | null, request: number | null) {
  return { value: limit ?? request ?? 0, word: someAmount(limit) !== null ? 'limit' : 'request' };
}

export function UsageChart({ title, samples, pick, request, limit, fmt, unit, range, now }: UsageChartProps) {
  const { plot, width } = usePlotWidth();
  const [hovered, setHovered] = useState<number | null>(null);
  const points = useMemo(() => pointsOf(samples, pick), [samples, pick]);
  const latest = points.length > 0 ? points[points.length - 1].v : null;
  const peak = points.reduce((highest, point) => Math.max(highest, point.v), 0);
  const lim = someAmount(limit);
  const req = someAmount(request);
  const ref = reference(limit, request);
  const rangeMs = range * 1000;
  const start = now - rangeMs;
  const max = axisMax(peak, lim, req, unit);
  const frame: Frame = useMemo(() => ({ width, start, rangeMs, max }), [width, start, rangeMs, max]);
  const paths = useMemo(() => chartPaths(points, frame), [points, frame]);
  const hoveredPoint = hovered === null ? undefined : points[hovered];

  const hover = (event: PointerEvent<SVGSVGElement>) => {
    const left = event.currentTarget.getBoundingClientRect().left;
    const t = start + ((event.clientX - left - margin.left) / (width - margin.left - margin.right)) * rangeMs;
    setHovered(nearestIndex(points, t));
  };

  const span = rangeText(range);
  const label =
    `${title} over the last ${span.slice(1)}` +
    (latest !== null ? `, now ${fmt(latest)}` : '') +
    (lim !== null ? `, limit ${fmt(lim)}` : '');
  return (
    <section className="usage-chart">
      <div className="uc-head">
        <h3>{title}</h3>
        {latest === null ? (
          <span className="muted">Collecting samples…</span>
        ) : (
          <>
            <b>{fmt(latest)}</b>
            <span className="muted">
              {ref.value !== 0 ? `${percentText(latest / ref.value)} of ${ref.word}` : 'no request or limit'}
            </span>
            <span className="uc-peak muted">peak {fmt(peak)}</span>
          </>
        )}
      </div>
      <div className="uc-plot" ref={plot}>
        <svg
          width={width}
          height={chartHeight}
          role="img"
          aria-label={label}
          onPointerMove={hover}
          onPointerLeave={() => setHovered(null)}
        >
          {ticksOf(max).map((tick, index) => (
            <g key={index}>
              <line
                className="uc-grid"
                x1={margin.left}
                x2={width - margin.right}
                y1={yOf(frame, tick)}
                y2={yOf(frame, tick)}
              />
              <text className="uc-axis" x={44} y={yOf(frame, tick) + 4} textAnchor="end">
                {fmt(tick)}
              </text>
            </g>
          ))}
          <path className="uc-area" d={paths.area} />
          <path className="uc-line" d={paths.line} />
          {req !== null && <ReferenceLine frame={frame} value={req} kind="req" text={`request ${fmt(req)}`} />}
          {lim !== null && <ReferenceLine frame={frame} value={lim} kind="lim" text={`limit ${fmt(lim)}`} />}
          {hoveredPoint && <Cross frame={frame} point={hoveredPoint} />}
          <text className="uc-axis" x={margin.left} y={165}>
            {span}
          </text>
          <text className="uc-axis" x={width - margin.right} y={165} textAnchor="end">
            now
          </text>
        </svg>
        {hoveredPoint && (
          <Tip
            point={hoveredPoint}
            left={Math.min(xOf(frame, hoveredPoint.t) + 12, width - tipWidth)}
            fmt={fmt}
            reference={ref}
            request={lim !== null ? req : null}
          />
        )}
        {points.length < 2 && latest !== null && (
          <div className="uc-empty muted small">The chart fills in as samples arrive, every 15 s.</div>
        )}
      </div>
      {lim !== null && latest !== null && latest / lim >= hotShare && (
        <div className="uc-warn">
          <TriangleAlert size={12} /> Using {percentText(latest / lim)} of its {title.toLowerCase()} limit
        </div>
      )}
    </section>
  );
}

function ReferenceLine({
  frame,
  value,
  kind,
  text,
}: {
  frame: Frame;
  value: number;
  kind: 'req' | 'lim';
  text: string;
}) {
  const y = yOf(frame, value);
  const right = frame.width - margin.right;
  return (
    <>
      <line className={`uc-ref ${kind}`} x1={margin.left} x2={right} y1={y} y2={y} />
      <text className={kind === 'lim' ? 'uc-ref-label strong' : 'uc-ref-label'} x={right} y={y - 5} textAnchor="end">
        {text}
      </text>
    </>
  );
}

function Cross({ frame, point }: { frame: Frame; point: Point }) {
  const x = xOf(frame, point.t);
  return (
    <>
      <line className="uc-cross" x1={x} x2={x} y1={margin.top} y2={plotBottom} />
      <circle className="uc-dot" cx={x} cy={yOf(frame, point.v)} r={5} />
    </>
  );
}

interface TipProps {
  point: Point;
  left: number;
  fmt: (amount: number) => string;
  reference: { value: number; word: string };
  // The request, only when the reference is a limit: then the tip also says how the value stands to the request.
  request: number | null;
}

function Tip({ point, left, fmt, reference, request }: TipProps) {
  return (
    <div className="uc-tip" style={{ left }}>
      <span className="muted">{new Date(point.t).toLocaleTimeString()}</span>
      <b>{fmt(point.v)}</b>
      {reference.value !== 0 && (
        <span className="muted">
          {percentText(point.v / reference.value)} of {reference.word}
          {request !== null && ` · ${percentText(point.v / request)} of request`}
        </span>
      )}
    </div>
  );
}
