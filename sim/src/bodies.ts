// Request bodies as the writes read them: the raw text (kept for the request log), JSON with the server's wording for
// a body that does not parse, and the media type the client declared.

import type { IncomingMessage } from 'node:http';

/** A request body that is not the JSON it claims to be; the message is the server's. */
export class BodyError extends Error {}

/** The bodies read so far, by request, for the request log. */
const bodiesRead = new WeakMap<IncomingMessage, string>();

/** The body of a request as it was read, if a handler read it. */
export function bodyRead(req: IncomingMessage): string | undefined {
  return bodiesRead.get(req);
}

/** The request's media type without parameters. */
export function mediaType(req: IncomingMessage): string {
  return (req.headers['content-type'] ?? '').split(';')[0].trim();
}

/** The request body as text, kept for the request log. */
export async function readBody(req: IncomingMessage): Promise<string> {
  const chunks: Buffer[] = [];
  for await (const chunk of req) chunks.push(chunk as Buffer);
  const text = Buffer.concat(chunks).toString('utf8');
  bodiesRead.set(req, text);
  return text;
}

/** The request body as JSON; a body that does not parse is a BodyError with the server's wording. */
export async function readJson(req: IncomingMessage): Promise<any> {
  const text = await readBody(req);
  if (text.trim() === '') return undefined;
  try {
    return JSON.parse(text);
  } catch (e) {
    const message = (e as Error).message;
    const at = /position (\d+)/.exec(message);
    const atEnd = /end of JSON input/i.test(message) || (at !== null && Number(at[1]) >= text.trimEnd().length);
    const what = atEnd ? 'unexpected end of JSON input' : 'invalid character';
    const shown = text.length > 30 ? `${text.slice(0, 30)} ...` : text;
    throw new BodyError(`couldn't get version/kind; json parse error: ${what} (${shown})`);
  }
}
