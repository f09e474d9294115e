import { useState } from 'react';
import { commands } from '../../commands.js';
import { shownError } from '../../core/errors.js';
import { useAction } from '../../core/useAction.js';
import { readLastEmail, writeLastEmail } from '../../core/lastEmail.js';
import { emailPattern } from '../../core/rules.js';
import { parseResetLink, resetErrorText } from '../../core/authRules.js';
import EmailInput from '../../components/EmailInput.jsx';
import EmailProblem from './EmailProblem.jsx';

const RESET_SENT = '重置邮件已发送，请查收邮箱，并把邮件里的整段链接粘贴到下方输入框';

// Kept by the screen rather than the form: leaving the form and coming back
// must not cut a pending call loose. Both calls report on one line.
export function useForgotState() {
  const [resetEmail, setResetEmail] = useState(readLastEmail);
  const [resetLink, setResetLink] = useState('');
  const [newPassword, setNewPassword] = useState('');
  const [notice, setNotice] = useState('');
  const [error, setError] = useState('');
  const mailCall = useAction({ line: [error, setError] });
  const resetCall = useAction({ line: [error, setError], errorText: (e) => resetErrorText(shownError(e)) });

  const parsed = parseResetLink(resetLink);
  // A typed address wins over the one inside the link.
  const address = emailPattern(resetEmail) ? resetEmail.trim() : parsed.email.trim();

  return {
    resetEmail,
    setResetEmail,
    resetLink,
    setResetLink,
    newPassword,
    setNewPassword,
    notice,
    setNotice,
    error,
    mailCall,
    resetCall,
    parsed,
    address,
    // Empties the form, with this address in its field.
    clear: (addressShown) => {
      setResetEmail(addressShown);
      setResetLink('');
      setNewPassword('');
      setNotice('');
      setError('');
    },
  };
}

export default function ForgotForm({ state, onBack, onLoginWithNewPassword }) {
  const { resetEmail, resetLink, newPassword, notice, error, mailCall, resetCall, parsed, address } = state;
  const canReset = emailPattern(address) && parsed.token !== '' && !resetCall.busy;
  const canSendReset = emailPattern(resetEmail) && !mailCall.busy;

  const sendReset = () => {
    if (!canSendReset) return;
    mailCall.run(async () => {
      state.setNotice('');
      await commands.sendPasswordResetEmail(resetEmail.trim());
      state.setNotice(RESET_SENT);
    });
  };

  const doReset = () => {
    if (!canReset) return;
    resetCall.run(async () => {
      const pw = await commands.resetPassword(address, parsed.token);
      state.setNewPassword(typeof pw === 'string' ? pw : String(pw ?? ''));
    });
  };

  return (
    <div className="auth-forgot">
      <div className="field">
        <label htmlFor="auth-reset-email">邮箱</label>
        <EmailInput
          id="auth-reset-email"
          value={resetEmail}
          onChange={(v) => {
            state.setResetEmail(v);
            writeLastEmail(v);
          }}
          placeholder="注册时填写的邮箱"
          autoComplete="email"
        />
        <EmailProblem value={resetEmail} />
      </div>
      <button type="button" className="btn btn-primary btn-block" disabled={!canSendReset} onClick={sendReset}>
        {mailCall.busy ? '发送中…' : '发送重置邮件'}
      </button>
      {notice && <div className="banner green">{notice}</div>}
      <div className="field reset-link-field">
        <label htmlFor="auth-reset-link">重置链接</label>
        <input
          id="auth-reset-link"
          type="text"
          value={resetLink}
          placeholder="粘贴邮件里的整段链接"
          autoComplete="off"
          onChange={(e) => state.setResetLink(e.target.value)}
        />
        <div className="note">
          复制邮件里的整段链接粘贴到这里（形如 …/user/reset?email=…&amp;token=…），会自动识别； 只粘贴 token
          那串字符也可以
        </div>
      </div>
      <button type="button" className="btn btn-primary btn-block" disabled={!canReset} onClick={doReset}>
        {resetCall.busy ? '重置中…' : '重置密码'}
      </button>
      {error && <div className="banner red">{error}</div>}
      {newPassword && (
        <div className="banner green col">
          <div>密码已重置，你的新密码是：</div>
          <div className="new-pwd selectable">{newPassword}</div>
          <div className="note">请复制并妥善保存，登录后可在「设置」里改成自己好记的密码</div>
        </div>
      )}
      {newPassword ? (
        <button type="button" className="btn btn-primary btn-block" onClick={onLoginWithNewPassword}>
          用新密码登录
        </button>
      ) : (
        <div className="note switch-note">
          <button type="button" className="switch-link" onClick={onBack}>
            返回登录
          </button>
        </div>
      )}
    </div>
  );
}
