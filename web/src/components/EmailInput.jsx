import { useLayoutEffect, useRef, useState } from 'react';
import { emailSuggestions } from '../core/rules.js';

export function EmailInput({ id, value, onChange, placeholder, autoComplete }) {
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const list = emailSuggestions(value);
  const showing = open && list.length > 0;
  // The owner may change the text while the list is open; never point past
  // the end of the list actually drawn.
  const hi = Math.min(Math.max(highlight, 0), Math.max(list.length - 1, 0));
  const listRef = useRef(null);

  // The list is shorter than its entries: keep the highlighted one inside the
  // visible part, with the list's own padding around it, so Enter never picks
  // an address the user cannot see.
  useLayoutEffect(() => {
    const box = listRef.current;
    const el = box?.children[hi];
    if (!el) return;
    // The first entry sits just below the list's top padding.
    const pad = box.firstElementChild.offsetTop;
    const top = el.offsetTop - pad;
    const bottom = el.offsetTop + el.offsetHeight + pad;
    if (top < box.scrollTop) box.scrollTop = top;
    else if (bottom > box.scrollTop + box.clientHeight) box.scrollTop = bottom - box.clientHeight;
  }, [hi, showing, list.length]);

  const pick = (addr) => {
    onChange(addr);
    setOpen(false);
  };

  const onKeyDown = (e) => {
    if (!showing) return;
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      setHighlight((hi + 1) % list.length);
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      setHighlight((hi - 1 + list.length) % list.length);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      pick(list[hi]);
    } else if (e.key === 'Escape') {
      setOpen(false);
    }
  };

  return (
    <div className="email-box">
      <input
        id={id}
        type="email"
        value={value}
        placeholder={placeholder}
        autoComplete={autoComplete}
        onChange={(e) => {
          onChange(e.target.value);
          setOpen(true);
          setHighlight(0);
        }}
        onFocus={() => setOpen(true)}
        onBlur={() => setOpen(false)}
        onKeyDown={onKeyDown}
      />
      {showing && (
        <div className="email-suggest" role="listbox" ref={listRef}>
          {list.map((addr, i) => (
            <div
              key={addr}
              role="option"
              aria-selected={i === hi}
              className={i === hi ? 'active' : undefined}
              onMouseDown={(e) => {
                e.preventDefault();
                pick(addr);
              }}
              onMouseEnter={() => setHighlight(i)}
            >
              {addr}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
export default EmailInput;
