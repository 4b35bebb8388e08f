// Work on the table's kept order that runs a few milliseconds at a time between frames, so that no frame waits for
// all the rows at once.
import { useEffect } from 'react';
import type { WatchState } from '../../hooks/useWatch';
import type { LiveOrder } from './liveOrder';

// A new table orders and paints its first screenful first: while the order is `partial`, the rest is ordered after
// that frame is painted, and `done` is called once it is whole.
export function useRestOrdering(order: LiveOrder, partial: boolean, visible: readonly unknown[], done: () => void) {
  useEffect(() => {
    if (!partial) return;
    // A timer set in the frame's callback runs after that frame is painted.
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(function orderSome() {
        if (order.orderRest(performance.now() + 8)) timer = setTimeout(orderSome, 0);
        else done();
      }, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [order, partial, visible, done]);
}

// A first filter or header click would otherwise read every row at once: what they read is made ahead of them for
// every publish of the rows.
export function useFilterWarmUp(order: LiveOrder, watch: WatchState) {
  useEffect(() => {
    let timer = setTimeout(function makeSome() {
      if (order.makeAhead(performance.now() + 4)) timer = setTimeout(makeSome, 0);
    }, 0);
    return () => clearTimeout(timer);
  }, [order, watch]);
}
