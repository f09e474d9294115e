import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import EmailInput from './EmailInput.jsx';
import { EMAIL_DOMAINS } from '../core/rules.js';

function Owned({ initial = '', onValue = () => {} }) {
  const [v, setV] = useState(initial);
  return (
    <>
      <EmailInput
        value={v}
        onChange={(t) => {
          setV(t);
          onValue(t);
        }}
        placeholder="邮箱"
        autoComplete="email"
      />
      <button type="button" onClick={() => setV('bob@h')}>
        outside
      </button>
    </>
  );
}

const input = () => screen.getByPlaceholderText('邮箱');
const options = () => screen.queryAllByRole('option').map((o) => o.textContent);
const active = () => screen.getByRole('option', { selected: true }).textContent;

// jsdom lays nothing out: entries 35 px tall under the list's 6 px padding, in
// a list that shows 214 px of them (216 px less its border).
const ENTRY = 35;
const PAD = 6;
const SHOWN = 214;
const stubbed = [];
function stubLayout() {
  const define = (name, get) => {
    stubbed.push([name, Object.getOwnPropertyDescriptor(HTMLElement.prototype, name)]);
    Object.defineProperty(HTMLElement.prototype, name, { configurable: true, get });
  };
  const index = (el) => (el.getAttribute('role') === 'option' ? [...el.parentElement.children].indexOf(el) : -1);
  define('offsetTop', function () {
    const i = index(this);
    return i < 0 ? 0 : PAD + i * ENTRY;
  });
  define('offsetHeight', function () {
    return index(this) < 0 ? 0 : ENTRY;
  });
  define('clientHeight', function () {
    return this.getAttribute('role') === 'listbox' ? SHOWN : 0;
  });
}
afterEach(() => {
  for (const [name, descriptor] of stubbed.splice(0).reverse()) {
    if (descriptor) Object.defineProperty(HTMLElement.prototype, name, descriptor);
    else delete HTMLElement.prototype[name];
  }
});

describe('EmailInput', () => {
  it('lists all nine addresses for a bare name, then narrows after the at sign', async () => {
    const user = userEvent.setup();
    render(<Owned />);
    await user.type(input(), 'bob');
    expect(options()).toEqual(EMAIL_DOMAINS.map((d) => `bob@${d}`));
    expect(active()).toBe(`bob@${EMAIL_DOMAINS[0]}`);
    await user.type(input(), '@1');
    expect(options()).toEqual(['bob@163.com', 'bob@126.com']);
  });

  it('hides the list for a complete domain', async () => {
    const user = userEvent.setup();
    render(<Owned />);
    await user.type(input(), 'bob@qq.com');
    expect(options()).toEqual([]);
    expect(document.querySelector('.email-suggest')).toBeNull();
  });

  it('wraps the highlight with Down and Up', async () => {
    const user = userEvent.setup();
    render(<Owned />);
    await user.type(input(), 'bob@1');
    expect(active()).toBe('bob@163.com');
    await user.keyboard('{ArrowUp}');
    expect(active()).toBe('bob@126.com'); // first → last
    await user.keyboard('{ArrowDown}');
    expect(active()).toBe('bob@163.com'); // last → first
    await user.keyboard('{ArrowDown}');
    expect(active()).toBe('bob@126.com');
    expect(document.querySelector('.email-suggest .active').textContent).toBe('bob@126.com');
  });

  it('scrolls the list so the highlighted entry stays in its visible part', async () => {
    stubLayout();
    const user = userEvent.setup();
    render(<Owned />);
    await user.type(input(), 'bob');
    const box = screen.getByRole('listbox');
    expect(box.scrollTop).toBe(0);
    // first → last of nine: the list ends with the last entry and its padding
    await user.keyboard('{ArrowUp}');
    expect(active()).toBe(`bob@${EMAIL_DOMAINS[8]}`);
    expect(box.scrollTop).toBe(PAD + 9 * ENTRY + PAD - SHOWN);
    // entries already in view leave the list where it is
    await user.keyboard('{ArrowUp}{ArrowUp}');
    expect(box.scrollTop).toBe(PAD + 9 * ENTRY + PAD - SHOWN);
    // going up past the visible part brings each entry back to the top
    await user.keyboard('{ArrowUp}{ArrowUp}{ArrowUp}');
    expect(active()).toBe(`bob@${EMAIL_DOMAINS[3]}`);
    expect(box.scrollTop).toBe(PAD + 3 * ENTRY - PAD);
    // last → first wraps the list back to its start
    await user.keyboard('{ArrowDown}{ArrowDown}{ArrowDown}{ArrowDown}{ArrowDown}{ArrowDown}');
    expect(active()).toBe(`bob@${EMAIL_DOMAINS[0]}`);
    expect(box.scrollTop).toBe(0);
    await user.keyboard('{ArrowUp}{Enter}');
    expect(input()).toHaveValue(`bob@${EMAIL_DOMAINS[8]}`);
  });

  it('Enter picks the highlighted entry and closes the list', async () => {
    const user = userEvent.setup();
    const seen = [];
    render(<Owned onValue={(t) => seen.push(t)} />);
    await user.type(input(), 'bob');
    await user.keyboard('{ArrowDown}{ArrowDown}{Enter}');
    expect(input()).toHaveValue(`bob@${EMAIL_DOMAINS[2]}`);
    expect(seen.at(-1)).toBe(`bob@${EMAIL_DOMAINS[2]}`);
    expect(options()).toEqual([]);
  });

  it('Escape closes the list; typing opens it again with the first entry highlighted', async () => {
    const user = userEvent.setup();
    render(<Owned />);
    await user.type(input(), 'bob');
    await user.keyboard('{ArrowDown}{Escape}');
    expect(options()).toEqual([]);
    await user.type(input(), 'x');
    expect(active()).toBe(`bobx@${EMAIL_DOMAINS[0]}`);
  });

  it('mouse: hover highlights, pressing picks without losing focus', async () => {
    const user = userEvent.setup();
    render(<Owned />);
    await user.type(input(), 'bob');
    const third = screen.getByText(`bob@${EMAIL_DOMAINS[3]}`);
    fireEvent.mouseEnter(third);
    expect(active()).toBe(`bob@${EMAIL_DOMAINS[3]}`);
    await user.pointer({ keys: '[MouseLeft>]', target: third });
    expect(input()).toHaveValue(`bob@${EMAIL_DOMAINS[3]}`);
    expect(input()).toHaveFocus();
  });

  it('offers nothing for a name with a blank, so Enter keeps the text', async () => {
    const user = userEvent.setup();
    render(<Owned />);
    await user.type(input(), 'bad email');
    expect(document.querySelector('.email-suggest')).toBeNull();
    await user.keyboard('{Enter}');
    expect(input()).toHaveValue('bad email');
  });

  it('blur closes and focus reopens the list', async () => {
    const user = userEvent.setup();
    render(<Owned />);
    await user.type(input(), 'bob');
    await user.tab();
    expect(options()).toEqual([]);
    await user.click(input());
    expect(options()).toHaveLength(9);
  });

  it('keeps the highlight on an entry when the owner shortens the list', async () => {
    const user = userEvent.setup();
    render(<Owned />);
    await user.type(input(), 'bob');
    await user.keyboard('{ArrowUp}'); // last of nine
    // The owner replaces the text while the list stays open.
    fireEvent.mouseDown(screen.getByText('outside'));
    fireEvent.click(screen.getByText('outside'));
    expect(options()).toEqual(['bob@hotmail.com']);
    expect(active()).toBe('bob@hotmail.com');
    fireEvent.keyDown(input(), { key: 'Enter' });
    expect(input()).toHaveValue('bob@hotmail.com');
  });

  it('other keys reach the input while the list is open', async () => {
    const user = userEvent.setup();
    render(<Owned />);
    await user.type(input(), 'bobx');
    await user.keyboard('{Backspace}');
    expect(input()).toHaveValue('bob');
  });
});
