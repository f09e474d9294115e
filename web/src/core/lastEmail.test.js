import { afterEach, describe, expect, it, vi } from 'vitest';
import { LAST_EMAIL_KEY, readLastEmail, writeLastEmail } from './lastEmail.js';

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe('last e-mail', () => {
  it('round-trips the text as typed', () => {
    writeLastEmail(' bob@qq.com');
    expect(localStorage.getItem(LAST_EMAIL_KEY)).toBe(' bob@qq.com');
    expect(readLastEmail()).toBe(' bob@qq.com');
  });

  it('answers empty when nothing is stored', () => {
    expect(readLastEmail()).toBe('');
  });

  it('survives a storage that throws', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(() => writeLastEmail('a@b.c')).not.toThrow();
    expect(readLastEmail()).toBe('');
  });
});
