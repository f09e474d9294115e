import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { commands } from './commands.js';
import { queueConfigure } from './core/configureQueue.js';
import { signOut as signOutFlow } from './core/session.js';
import WordMark from './components/WordMark.jsx';
import AuthScreen from './screens/AuthScreen.jsx';
import HomeScreen from './screens/HomeScreen.jsx';
import SelfTestScreen from './screens/SelfTestScreen.jsx';
import SettingsScreen from './screens/SettingsScreen.jsx';
import HelpScreen from './screens/HelpScreen.jsx';

const iconProps = {
  width: 18,
  height: 18,
  viewBox: '0 0 24 24',
  fill: 'none',
  stroke: 'currentColor',
  strokeWidth: 2,
  strokeLinecap: 'round',
  strokeLinejoin: 'round',
  'aria-hidden': true,
};

const HomeIcon = () => (
  <svg {...iconProps}>
    <path d="M3 11l9-8 9 8" />
    <path d="M5 10v10h14V10" />
  </svg>
);
const PulseIcon = () => (
  <svg {...iconProps}>
    <path d="M2 12h5l3-6 4 14 3-8h5" />
  </svg>
);
const GearIcon = () => (
  <svg {...iconProps}>
    <circle cx="12" cy="12" r="3" />
    <path d="M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1" />
  </svg>
);
const HelpIcon = () => (
  <svg {...iconProps}>
    <circle cx="12" cy="12" r="10" />
    <path d="M9.1 9a3 3 0 0 1 5.8 1c0 2-3 3-3 3" />
    <path d="M12 17h.01" />
  </svg>
);
const LogoutIcon = () => (
  <svg {...iconProps}>
    <path d="M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4" />
    <path d="M16 17l5-5-5-5" />
    <path d="M21 12H9" />
  </svg>
);

export const navTabs = [
  { id: 'home', label: '主页', Icon: HomeIcon },
  { id: 'selftest', label: '自检', Icon: PulseIcon },
  { id: 'settings', label: '设置', Icon: GearIcon },
  { id: 'help', label: '帮助', Icon: HelpIcon },
];

const text = (v) => (typeof v === 'string' ? v : '');

// The first code point, so a name that starts with an emoji or another
// character outside the BMP shows whole.
export function avatarLetter(sub) {
  const name = text(sub?.username) || text(sub?.email) || 'U';
  return String.fromCodePoint(name.codePointAt(0)).toUpperCase();
}

export default function AppShell() {
  const [sub, setSub] = useState(null);
  const [tab, setTab] = useState('home');
  const [loading, setLoading] = useState(true);
  const started = useRef(false);
  // Counts sign-ins and sign-outs. A callback handed to a screen acts only
  // while its session is still the signed-in one: a late timer or answer
  // must not sign out, or sign in again, a newer session.
  const session = useRef(0);
  const pendingSignOut = useRef(null);
  const content = useRef(null);

  // The content area outlives its screens: without this a screen would open
  // where the last one was scrolled to, its heading out of sight.
  useLayoutEffect(() => {
    if (content.current) content.current.scrollTop = 0;
  }, [tab]);

  useEffect(() => {
    // The strict-mode remount must not ask twice.
    if (started.current) return;
    started.current = true;
    commands
      .validateSession()
      .then(
        (answer) => setSub(answer && typeof answer === 'object' ? answer : null),
        () => setSub(null),
      )
      .finally(() => setLoading(false));
  }, []);

  const onAuthed = useCallback((answer) => {
    session.current += 1;
    setSub(answer);
    setTab('home');
    queueConfigure().catch(() => {});
  }, []);

  // One logout at a time: further clicks wait for the one running.
  const signOut = useCallback(() => {
    if (!pendingSignOut.current) {
      pendingSignOut.current = signOutFlow(() => {
        session.current += 1;
        setSub(null);
        setTab('home');
      }).finally(() => {
        pendingSignOut.current = null;
      });
    }
    return pendingSignOut.current;
  }, []);

  if (loading) return <div className="splash">加载中…</div>;
  if (!sub) return <AuthScreen onAuthed={onAuthed} />;

  const username = text(sub.username);
  const email = text(sub.email);
  const mine = session.current;
  const ifStillSignedIn =
    (fn) =>
    (...args) =>
      session.current === mine ? fn(...args) : undefined;
  const sessionSignOut = ifStillSignedIn(signOut);
  const sessionSubChange = ifStillSignedIn(setSub);

  let screen = null;
  if (tab === 'home') screen = <HomeScreen sub={sub} goTo={setTab} onSubChange={sessionSubChange} />;
  else if (tab === 'selftest')
    screen = <SelfTestScreen onSessionExpired={sessionSignOut} onGoHome={() => setTab('home')} />;
  else if (tab === 'settings') screen = <SettingsScreen sub={sub} onLogout={sessionSignOut} />;
  else if (tab === 'help') screen = <HelpScreen />;

  return (
    <div className="app">
      <aside className="sidebar">
        <div className="side-logo">
          <div className="mark">
            <WordMark mainSize={24} proSize={13} />
          </div>
        </div>
        <nav className="side-nav">
          {navTabs.map(({ id, label, Icon }) => (
            <button
              key={id}
              type="button"
              data-tab={id}
              className={id === tab ? 'nav-item active' : 'nav-item'}
              onClick={() => setTab(id)}
            >
              <Icon />
              <span>{label}</span>
            </button>
          ))}
        </nav>
        <div className="side-foot">
          <div className="side-profile">
            <div className="avatar">{avatarLetter(sub)}</div>
            <div className="pinfo">
              <div className="pn">{username || email}</div>
              <div className="pe">{email}</div>
            </div>
            <button type="button" className="logout" title="退出登录" aria-label="退出登录" onClick={signOut}>
              <LogoutIcon />
            </button>
          </div>
        </div>
      </aside>
      <main className="content" ref={content}>
        {screen}
      </main>
    </div>
  );
}
