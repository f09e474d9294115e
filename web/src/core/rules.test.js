import { describe, expect, it } from 'vitest';
import { EMAIL_DOMAINS, emailPattern, emailSuggestions, isStrongPassword } from './rules.js';

describe('emailPattern', () => {
  it.each([
    ['a@b.c', true],
    ['first.last@mail.example.co', true],
    ['x.y@sub.domain.cn', true],
    ['', false],
    ['a b@c.d', false],
    [' a@b.c', false],
    ['a@b.c ', false],
    ['a@b', false],
    ['@b.c', false],
    ['a@.c', false], // the run before the last full stop is empty
    ['a@@b.c', false],
    ['a@b@c.d', false],
    ['a@b.', false],
    ['a\t@b.c', false],
  ])('%j → %s', (text, ok) => {
    expect(emailPattern(text)).toBe(ok);
  });
});

describe('isStrongPassword', () => {
  it.each([
    ['abcdEFGH', false], // no digit
    ['abcdEFG1', true],
    ['abcEF1', false],
    ['aB3defg', false], // seven is never enough
    ['ABCDEFG1', false], // no lower case
    ['abcdefg1', false], // no upper case
    ['密码Aa1!!!', true], // other characters count toward the length
    ['', false],
  ])('%j → %s', (text, ok) => {
    expect(isStrongPassword(text)).toBe(ok);
  });
});

describe('emailSuggestions', () => {
  it('has nine distinct domains', () => {
    expect(new Set(EMAIL_DOMAINS).size).toBe(9);
  });

  it.each([
    ['', []],
    ['   ', []],
    ['bob', EMAIL_DOMAINS.map((d) => `bob@${d}`)],
    ['  bob  ', EMAIL_DOMAINS.map((d) => `bob@${d}`)],
    ['bob@', EMAIL_DOMAINS.map((d) => `bob@${d}`)],
    ['@qq', []],
    ['bob@1', ['bob@163.com', 'bob@126.com']],
    ['bob@h', ['bob@hotmail.com']],
    ['bob@qq.com', []], // complete domain: nothing to suggest
    ['bob@QQ', []], // letter case counts
    ['bob@q@q', []],
    ['bob@zzz', []],
    // nothing is offered for a name the e-mail rule would refuse anyway
    ['bad email', []],
    ['bad email@q', []],
    ['a\tb', []],
  ])('%j', (text, expected) => {
    expect(emailSuggestions(text)).toEqual(expected);
  });
});
