import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { useState } from 'react';
import { useAction } from './useAction.js';
import { FALLBACK_ERROR } from './errors.js';
import { deferred, flush } from '../screens/test-helpers.js';

afterEach(() => {
  vi.restoreAllMocks();
});

describe('useAction', () => {
  it('is busy while the action is pending and idle after it settles', async () => {
    const { result } = renderHook(() => useAction());
    const d = deferred();
    let done;
    act(() => {
      done = result.current.run(() => d.promise);
    });
    expect(result.current.busy).toBe(true);
    await act(async () => {
      d.resolve('ok');
      await done;
    });
    expect(result.current.busy).toBe(false);
    expect(result.current.error).toBe('');
  });

  it.each([
    ['an ApiError', { code: 'error', message: '余额不足' }, '余额不足'],
    ['a plain string', '网络错误', '网络错误'],
    ['a blank message', { code: 'x', message: '  ' }, FALLBACK_ERROR],
    ['something without a message', 42, FALLBACK_ERROR],
  ])('shows %s as the screens do', async (_, rejection, shown) => {
    const { result } = renderHook(() => useAction());
    await act(() => result.current.run(() => Promise.reject(rejection)));
    expect(result.current.error).toBe(shown);
    expect(result.current.busy).toBe(false);
  });

  it('catches an action that throws before its first await', async () => {
    const { result } = renderHook(() => useAction());
    await act(() =>
      result.current.run(() => {
        throw '坏了';
      }),
    );
    expect(result.current.error).toBe('坏了');
    expect(result.current.busy).toBe(false);
  });

  it('passes the rejection through errorText and clears the line at the next start', async () => {
    const { result } = renderHook(() => useAction({ errorText: (e) => `重置失败：${e}` }));
    await act(() => result.current.run(() => Promise.reject('过期')));
    expect(result.current.error).toBe('重置失败：过期');
    const d = deferred();
    act(() => {
      result.current.run(() => d.promise);
    });
    expect(result.current.error).toBe('');
    await act(async () => d.resolve());
  });

  it('ignores a second start while one runs, and starts again once it settled', async () => {
    const { result } = renderHook(() => useAction());
    const d = deferred();
    const first = vi.fn(() => d.promise);
    const second = vi.fn(() => Promise.resolve());
    let done;
    act(() => {
      done = result.current.run(first);
    });
    await act(() => result.current.run(second));
    expect(second).not.toHaveBeenCalled();
    expect(result.current.busy).toBe(true);
    await act(async () => {
      d.resolve();
      await done;
    });
    await act(() => result.current.run(second));
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledTimes(1);
  });

  it('reports into a line the caller owns, shared by two actions', async () => {
    const { result } = renderHook(() => {
      const line = useState('');
      return { line: line[0], a: useAction({ line }), b: useAction({ line }) };
    });
    await act(() => result.current.a.run(() => Promise.reject('验证码发送失败')));
    expect(result.current.line).toBe('验证码发送失败');
    expect(result.current.b.error).toBe('验证码发送失败');
    const d = deferred();
    act(() => {
      result.current.b.run(() => d.promise);
    });
    // The other action's start clears the shared line, and only it is busy.
    expect(result.current.line).toBe('');
    expect(result.current.a.busy).toBe(false);
    expect(result.current.b.busy).toBe(true);
    await act(async () => d.resolve());
  });

  it('sets nothing once unmounted while pending', async () => {
    const setText = vi.fn();
    const consoleError = vi.spyOn(console, 'error');
    const { result, unmount } = renderHook(() => useAction({ line: ['', setText] }));
    const d = deferred();
    let done;
    act(() => {
      done = result.current.run(() => d.promise);
    });
    expect(setText).toHaveBeenCalledWith('');
    setText.mockClear();
    unmount();
    d.reject('来得太晚');
    await done;
    await flush();
    expect(setText).not.toHaveBeenCalled();
    expect(consoleError).not.toHaveBeenCalled();
  });
});
