import { describe, expect, it } from 'vitest';
import { errorCode, errorMessage, shownError } from './errors.js';

const FALLBACK = '操作失败，请稍后重试';

describe('errorMessage', () => {
  it.each([
    ['a plain string', 'Command foo not found', 'Command foo not found'],
    ['an empty string', '', ''],
    ['an ApiError', { code: 'unauthorized', message: '登录已过期' }, '登录已过期'],
    ['an ApiError with empty message', { code: 'error', message: '' }, ''],
    ['message wins over error', { message: 'm', error: 'e' }, 'm'],
    ['error when message is not a string', { message: 42, error: 'boom' }, 'boom'],
    ['null', null, FALLBACK],
    ['undefined', undefined, FALLBACK],
    ['a number', 7, FALLBACK],
    ['an object without text', { code: 'x' }, FALLBACK],
    ['an Error-like object with numeric fields', { message: null, error: 3 }, FALLBACK],
  ])('%s', (_name, value, expected) => {
    expect(errorMessage(value)).toBe(expected);
  });
});

describe('errorCode', () => {
  it.each([
    [{ code: 'username_exists', message: 'x' }, 'username_exists'],
    [{ code: '' }, ''],
    ['username_exists', ''],
    [null, ''],
    [{ code: 5 }, ''],
    [undefined, ''],
  ])('%j gives %j', (value, expected) => {
    expect(errorCode(value)).toBe(expected);
  });
});

describe('shownError', () => {
  it.each([
    ['a message', { code: 'x', message: '兑换码无效' }, '兑换码无效'],
    ['an empty message', { code: 'error', message: '' }, FALLBACK],
    ['a blank message', { code: 'error', message: ' \n ' }, FALLBACK],
    ['an empty plain string', '', FALLBACK],
    ['a plain string', 'Command foo not found', 'Command foo not found'],
    ['nothing usable', { code: 'x' }, FALLBACK],
  ])('%s', (_name, value, expected) => {
    expect(shownError(value)).toBe(expected);
  });
});
