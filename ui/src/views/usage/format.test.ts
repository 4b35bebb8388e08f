import { describe, expect, it } from 'vitest';
import { formatCpu, formatMemory, percentText } from './format';

const MiB = 1_048_576;
const GiB = 1024 * MiB;

describe('formatCpu', () => {
  it.each([
    [0, '0m'],
    [0.0004, '0m'],
    [0.0005, '1m'],
    [0.25, '250m'],
    [0.9996, '1000m'],
    [1, '1.00'],
    [1.5, '1.50'],
    [9.999, '10.00'],
    [10, '10.0'],
    [12.34, '12.3'],
    [128, '128.0'],
  ])('%s cores gives %s', (cores, text) => {
    expect(formatCpu(cores)).toBe(text);
  });
});

describe('formatMemory', () => {
  it.each([
    [0, '0 Mi'],
    [512 * MiB, '512 Mi'],
    [1023.6 * MiB, '1024 Mi'],
    [1024 * MiB, '1.0 Gi'],
    [GiB, '1.0 Gi'],
    [1.5 * GiB, '1.5 Gi'],
    [99.94 * GiB, '99.9 Gi'],
    [100 * GiB, '100 Gi'],
    [150 * GiB, '150 Gi'],
  ])('%s bytes gives %s', (bytes, text) => {
    expect(formatMemory(bytes)).toBe(text);
  });
});

describe('percentText', () => {
  it.each([
    [0, '0%'],
    [0.125, '13%'],
    [0.844, '84%'],
    [0.95, '95%'],
    [1, '100%'],
    [2.5, '250%'],
  ])('%s gives %s', (ratio, text) => {
    expect(percentText(ratio)).toBe(text);
  });
});
