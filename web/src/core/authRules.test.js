import { describe, expect, it } from 'vitest';
import { EXPIRED_LINK_TEXT, isValidUsername, parseResetLink, resetErrorText, usernameFromEmail } from './authRules.js';

describe('usernameFromEmail', () => {
  it.each([
    ['alice@example.com', 'alice'],
    ['abcdefghijklmnopqrstuvwxy@x.cn', 'abcdefghijklmnopqr'],
    ['noatsign', 'noatsign'],
    ['a@b@c', 'a'],
    ['@x.cn', ''],
    ['', ''],
  ])('%j → %j', (text, expected) => {
    expect(usernameFromEmail(text)).toBe(expected);
  });
});

describe('isValidUsername', () => {
  it.each([
    ['bob', true],
    ['   ', false],
    ['a'.repeat(20), true],
    ['a'.repeat(21), false],
    ['  ' + 'a'.repeat(20) + '  ', true],
    ['张三', true],
  ])('%j → %s', (name, ok) => {
    expect(isValidUsername(name)).toBe(ok);
  });
});

describe('parseResetLink', () => {
  it.each([
    ['', { email: '', token: '' }],
    ['   ', { email: '', token: '' }],
    ['https://gw.example/user/reset?email=bob%40mail.com&token=abc123', { email: 'bob@mail.com', token: 'abc123' }],
    ['  https://gw.example/user/reset?token=a%2Bb  ', { email: '', token: 'a+b' }],
    // the query sits behind a hash: not a URL parameter, so the raw run is taken
    ['https://gw.example/#/user/reset?email=a%40b.c&TOKEN=x%2Fy&z=1', { email: '', token: 'x%2Fy' }],
    ['please use Token=zz99 now', { email: '', token: 'zz99' }],
    ['token=&token=second', { email: '', token: 'second' }],
    ['bare-token-XYZ', { email: '', token: 'bare-token-XYZ' }],
    ['  bare  ', { email: '', token: 'bare' }],
    [
      'https://gw.example/user/reset?email=a%40b.c',
      { email: '', token: 'https://gw.example/user/reset?email=a%40b.c' },
    ],
  ])('%j', (text, expected) => {
    expect(parseResetLink(text)).toEqual(expected);
  });
});

describe('resetErrorText', () => {
  it.each([
    ['Token Expired', EXPIRED_LINK_TEXT],
    ['INVALID token', EXPIRED_LINK_TEXT],
    ['reset link expired', EXPIRED_LINK_TEXT],
    ['网络错误', '网络错误'],
  ])('%j', (message, expected) => {
    expect(resetErrorText(message)).toBe(expected);
  });
});
