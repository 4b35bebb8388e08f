// Native-to-page throughput in the real window: a worker streams messages through one channel and the page counts
// them as they arrive; with each run, the most payload that waited in the window's outbox at once. Prints figures;
// asserts nothing. Run under a display (npm run bench uses xvfb-run).
import { startApp } from './harness.mjs';

const stream = (count, size) => `
  const ipc = window.__QM_IPC__;
  let received = 0, bytes = 0;
  const start = performance.now();
  await new Promise((resolve, reject) => {
    const id = ipc.registerCallback((notice) => {
      if (notice.end) { ipc.unregisterCallback(id); resolve(); return; }
      received += 1;
      bytes += notice.message.pad.length;
    });
    ipc.invoke('__e2e_stream', { onEvent: 'qm-channel:' + id, count: ${count}, size: ${size} }).catch(reject);
  });
  return { received, bytes, ms: performance.now() - start };`;

const app = await startApp();
try {
  const runs = [
    { label: 'small messages (about 60 bytes)', count: 300_000, size: 16 },
    { label: 'small messages (about 120 bytes)', count: 300_000, size: 80 },
    { label: '1 MB messages', count: 64, size: 1 << 20 },
  ];
  const outboxLoad = async () => {
    const { value, error } = await app.invoke('__e2e_outbox_load');
    if (error) throw new Error(error);
    return value;
  };
  await app.page(stream(10_000, 16)); // warm-up
  for (const { label, count, size } of runs) {
    await outboxLoad(); // the peak counts from here
    const { value, error } = await app.page(stream(count, size));
    if (error) throw new Error(error);
    const { peakBytes } = await outboxLoad();
    const seconds = value.ms / 1000;
    console.log(
      `${label}: ${value.received} messages in ${value.ms.toFixed(0)} ms = ` +
        `${Math.round(value.received / seconds).toLocaleString('en')} messages/s, ` +
        `${(value.bytes / (1 << 20) / seconds).toFixed(1)} MB/s of payload; ` +
        `outbox peak ${(peakBytes / (1 << 20)).toFixed(1)} MB`,
    );
  }
} finally {
  await app.close();
}
