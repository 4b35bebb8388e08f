import { describe, expect, it } from 'vitest';
import { decodeBase64Text, formatAge } from './format';

describe('formatAge', () => {
  const created = '2024-01-01T00:00:00Z';
  const at = (seconds: number) => Date.parse(created) + seconds * 1000;
  it.each([
    { after: 0, age: '0s' },
    { after: 59, age: '59s' },
    { after: 61, age: '1m' },
    { after: 3599, age: '59m' },
    { after: 3600, age: '1h' },
    { after: 3900, age: '1h5m' },
    { after: 9 * 3600 + 59 * 60, age: '9h59m' },
    { after: 10 * 3600 + 5 * 60, age: '10h' },
    { after: 47 * 3600, age: '47h' },
    { after: 48 * 3600, age: '2d' },
    { after: 364 * 86400, age: '364d' },
    { after: 400 * 86400, age: '1y35d' },
    { after: 730 * 86400, age: '2y' },
    { after: -30, age: '0s' },
  ])('$after s after creation is $age', ({ after, age }) => {
    expect(formatAge(created, at(after))).toBe(age);
  });

  it.each([
    { description: 'empty', timestamp: '' },
    { description: 'absent', timestamp: undefined },
    { description: 'unparsable', timestamp: 'yesterday' },
  ])('an $description timestamp gives the empty text', ({ timestamp }) => {
    expect(formatAge(timestamp, Date.now())).toBe('');
  });

  it('reads fractional seconds and offsets', () => {
    expect(formatAge('2024-01-01T01:00:00.500+01:00', at(90))).toBe('1m');
  });
});

describe('decodeBase64Text', () => {
  it.each([
    { description: 'plain ASCII', text: 'aGVsbG8=', decoded: 'hello' },
    { description: 'UTF-8', text: 'Z3LDvMOfZQ==', decoded: 'grüße' },
    { description: 'an invalid UTF-8 byte becomes U+FFFD', text: '/w==', decoded: '\uFFFD' },
    { description: 'the empty text', text: '', decoded: '' },
    { description: 'not base64 (a space)', text: 'not base64', decoded: 'not base64' },
    { description: 'not base64 (wrong length)', text: 'abc', decoded: 'abc' },
  ])('$description', ({ text, decoded }) => expect(decodeBase64Text(text)).toBe(decoded));
});
