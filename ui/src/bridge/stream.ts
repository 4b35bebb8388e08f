// One stream of the core (a log, a shell session, a watch) from its start to its stop. The stream's id comes with the
// answer to its start, so a stop can come first: the stream is then stopped the moment its id arrives. Nothing of a
// stopped stream reaches its owner any more (neither messages nor the start's answer), so an old stream never
// writes into the view that replaced it.

// What a start answers: the stream's id, alone or with more (a watch also names its columns).
export type StreamAnswer = number | { id: number };

export interface StreamOptions<A extends StreamAnswer> {
  // Stops a started stream in the core.
  stopStream: (id: number) => Promise<unknown>;
  // The start's answer, unless the stream was stopped before it came.
  started?: (answer: A) => void;
  // The start was refused, unless the stream was stopped before the refusal came.
  failed?: (error: unknown) => void;
}

export interface OpenStream {
  stop(): void;
}

const idOf = (answer: StreamAnswer) => (typeof answer === 'number' ? answer : answer.id);

export function openStream<T, A extends StreamAnswer>(
  start: (onMessage: (message: T) => void) => Promise<A>,
  onMessage: (message: T) => void,
  { stopStream, started, failed }: StreamOptions<A>,
): OpenStream {
  let stopped = false;
  let id: number | undefined;
  // A stream that is already gone needs no stop: the failure says nothing the user could act on.
  const stopInCore = (streamId: number) => void stopStream(streamId).catch(() => {});

  start((message) => {
    if (!stopped) onMessage(message);
  }).then(
    (answer) => {
      if (stopped) return stopInCore(idOf(answer));
      id = idOf(answer);
      started?.(answer);
    },
    (error: unknown) => {
      if (!stopped) failed?.(error);
    },
  );

  return {
    stop() {
      if (stopped) return;
      stopped = true;
      if (id !== undefined) stopInCore(id);
    },
  };
}
