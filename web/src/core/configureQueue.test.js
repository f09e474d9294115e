import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../commands.js', () => ({ commands: { configure: vi.fn() } }));

const { commands } = await import('../commands.js');

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('queueConfigure', () => {
  beforeEach(() => {
    vi.resetModules();
    commands.configure.mockReset();
  });

  it.each([
    ['answers', (d) => d.resolve({ codex_configured: true })],
    ['rejects', (d) => d.reject({ code: 'error', message: 'disk full' })],
  ])('starts the second run only after the first %s', async (_name, settle) => {
    const { queueConfigure } = await import('./configureQueue.js');
    const first = deferred();
    const second = deferred();
    commands.configure.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);

    const a = queueConfigure();
    const b = queueConfigure();
    a.catch(() => {});
    await flush();
    expect(commands.configure).toHaveBeenCalledTimes(1);

    settle(first);
    await flush();
    expect(commands.configure).toHaveBeenCalledTimes(2);

    second.resolve('second answer');
    await expect(b).resolves.toBe('second answer');
  });

  it('answers each caller with its own run', async () => {
    const { queueConfigure } = await import('./configureQueue.js');
    commands.configure.mockResolvedValueOnce('one').mockRejectedValueOnce('two failed');
    const a = queueConfigure();
    const b = queueConfigure();
    await expect(a).resolves.toBe('one');
    await expect(b).rejects.toBe('two failed');
  });
});
