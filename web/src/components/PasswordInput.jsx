import { useState } from 'react';

function EyeIcon({ crossed }) {
  return (
    <svg
      width="20"
      height="20"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth="2"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z" />
      {crossed ? <path d="M3 3l18 18" /> : <circle cx="12" cy="12" r="3" />}
    </svg>
  );
}

export function PasswordInput({ id, value, onChange, placeholder, disabled = false }) {
  const [shown, setShown] = useState(false);
  const tip = shown ? '隐藏密码' : '显示密码';
  return (
    <div className="pwd">
      <input
        id={id}
        type={shown ? 'text' : 'password'}
        value={value}
        placeholder={placeholder}
        disabled={disabled}
        autoComplete="current-password"
        onChange={(e) => onChange(e.target.value)}
      />
      <button type="button" className="eye" title={tip} aria-label={tip} onClick={() => setShown((s) => !s)}>
        <EyeIcon crossed={shown} />
      </button>
    </div>
  );
}
export default PasswordInput;
