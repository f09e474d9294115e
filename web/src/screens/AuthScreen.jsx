import { useState } from 'react';
import { useAction } from '../core/useAction.js';
import { readLastEmail, writeLastEmail } from '../core/lastEmail.js';
import WordMark from '../components/WordMark.jsx';
import SignInForm from './auth/SignInForm.jsx';
import RegisterForm, { useRegisterState } from './auth/RegisterForm.jsx';
import ForgotForm, { useForgotState } from './auth/ForgotForm.jsx';

// Holds what outlives a switch between the forms: the address and password
// shared by sign-in and registration, one submit line for both, and each
// form's pending calls.
export default function AuthScreen({ onAuthed }) {
  const [mode, setMode] = useState('login');
  const [email, setEmail] = useState(readLastEmail);
  const [password, setPassword] = useState('');
  const submit = useAction();
  const register = useRegisterState(submit);
  const forgot = useForgotState();

  const onEmail = (v) => {
    setEmail(v);
    writeLastEmail(v);
  };

  const switchLoginRegister = (m) => {
    setMode(m);
    submit.setError('');
    setPassword('');
    if (m === 'register') register.fillOnOpen(email);
  };
  const openForgot = () => {
    setMode('forgot');
    submit.setError('');
    forgot.clear(readLastEmail());
  };
  const clearReset = () => {
    forgot.clear('');
    submit.setError('');
  };
  const backToLogin = () => {
    setMode('login');
    clearReset();
  };
  const loginWithNewPassword = () => {
    setEmail(forgot.address);
    writeLastEmail(forgot.address);
    setPassword(forgot.newPassword);
    setMode('login');
    clearReset();
  };

  const shared = { email, onEmail, password, onPassword: setPassword, submit, onAuthed };
  let form;
  if (mode === 'login') {
    form = <SignInForm {...shared} onForgot={openForgot} onRegister={() => switchLoginRegister('register')} />;
  } else if (mode === 'register') {
    form = <RegisterForm {...shared} state={register} onLogin={() => switchLoginRegister('login')} />;
  } else {
    form = <ForgotForm state={forgot} onBack={backToLogin} onLoginWithNewPassword={loginWithNewPassword} />;
  }

  return (
    <div className="auth">
      <div className="brand">
        <div className="biglogo">
          <WordMark mainSize={46} proSize={24} />
        </div>
        <p>免 VPN · 免 key，装上就能用 ChatGPT / Claude Code</p>
      </div>
      <div className="panel">{form}</div>
    </div>
  );
}
