import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { Toast, TOAST_MS, useToast } from './Toast.jsx';

function Demo() {
  const [text, show] = useToast();
  return (
    <>
      <Toast text={text} />
      <button type="button" onClick={() => show('已复制')}>
        one
      </button>
      <button type="button" onClick={() => show('兑换成功，额度已到账')}>
        two
      </button>
    </>
  );
}

afterEach(() => vi.useRealTimers());

describe('toast', () => {
  it('lasts 3,000 ms and a new text restarts the clock', () => {
    vi.useFakeTimers();
    render(<Demo />);
    expect(document.querySelector('.toast')).toBeNull();
    fireEvent.click(screen.getByText('one'));
    expect(screen.getByRole('status')).toHaveTextContent('已复制');
    act(() => vi.advanceTimersByTime(TOAST_MS - 1));
    expect(screen.getByRole('status')).toHaveClass('toast');
    fireEvent.click(screen.getByText('two'));
    act(() => vi.advanceTimersByTime(TOAST_MS - 1));
    expect(screen.getByRole('status')).toHaveTextContent('兑换成功，额度已到账');
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole('status')).toBeNull();
    expect(TOAST_MS).toBe(3000);
  });
});
