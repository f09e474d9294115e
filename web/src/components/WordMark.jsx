// The brand word: four coloured letters, the mark in place of the fifth,
// then "Pro".
const LETTERS = [
  ['T', '#4285F4'],
  ['a', '#EA4335'],
  ['m', '#FBBC05'],
  ['r', '#34A853'],
];

export function markSide(mainSize) {
  return Math.round(mainSize * 0.72);
}

export function LogoMark({ size }) {
  return (
    <svg className="wm-mark" width={size} height={size} viewBox="175 175 330 330" aria-hidden="true" focusable="false">
      <defs>
        <linearGradient id="tamri-logo-gblue" gradientUnits="userSpaceOnUse" x1="175" y1="175" x2="505" y2="505">
          <stop offset="0" stopColor="#4285F4" />
          <stop offset="1" stopColor="#85B7EB" />
        </linearGradient>
        <linearGradient id="tamri-logo-ggreen" gradientUnits="userSpaceOnUse" x1="175" y1="505" x2="505" y2="175">
          <stop offset="0" stopColor="#34A853" />
          <stop offset="1" stopColor="#97C459" />
        </linearGradient>
      </defs>
      <g fill="none" strokeWidth="62" strokeLinecap="round">
        <line x1="212" y1="212" x2="296" y2="296" stroke="url(#tamri-logo-gblue)" />
        <line x1="384" y1="384" x2="468" y2="468" stroke="url(#tamri-logo-gblue)" />
        <line x1="468" y1="212" x2="384" y2="296" stroke="url(#tamri-logo-ggreen)" />
        <line x1="296" y1="384" x2="212" y2="468" stroke="url(#tamri-logo-ggreen)" />
      </g>
      <circle cx="340" cy="340" r="30" fill="#EA4335" />
    </svg>
  );
}

export function WordMark({ mainSize = 24, proSize = 13 }) {
  return (
    <span className="wordmark">
      {LETTERS.map(([ch, color]) => (
        <span key={ch} className="wm-letter" style={{ fontSize: mainSize, color }}>
          {ch}
        </span>
      ))}
      <LogoMark size={markSide(mainSize)} />
      <span className="wm-pro" style={{ fontSize: proSize }}>
        Pro
      </span>
    </span>
  );
}
export default WordMark;
