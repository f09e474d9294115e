import { useEffect, useState } from 'react';
import { commands, openExternal } from '../commands.js';
import { useAction } from '../core/useAction.js';
import { isStrongPassword } from '../core/rules.js';
import { PasswordInput } from '../components/PasswordInput.jsx';
import Row from '../components/Row.jsx';
import { supportEmail } from '../settings.js';

export const SIGN_OUT_AFTER_CHANGE_MS = 1200;

// Checks of the password form, first failure wins; '' when it may be sent.
export function passwordProblem(oldPassword, newPassword, confirmation) {
  if (oldPassword === '') return '请输入原密码';
  if (!isStrongPassword(newPassword)) return '新密码需至少 8 位，且包含大写字母、小写字母和数字';
  if (newPassword !== confirmation) return '两次输入的新密码不一致';
  return '';
}

function UpdateValue({ info, entryFailed, checking, onCheck }) {
  if (info?.has_update === true) {
    return (
      <span className="value-row">
        <span className="tag tag-yellow">有新版本 v{info.latest_version}</span>
        {info.download_url && (
          <button type="button" className="btn btn-primary btn-sm" onClick={() => openExternal(info.download_url)}>
            前往下载
          </button>
        )}
      </span>
    );
  }
  // No answer at all (the bridge itself failed on entry) is offered the
  // same re-check as an answer without a version.
  if (info || entryFailed) {
    return (
      <span className="value-row">
        <span className="tag tag-gray">暂无法检查</span>
        <button type="button" className="btn btn-ghost btn-sm" disabled={checking} onClick={onCheck}>
          {checking ? '检查中…' : '检查更新'}
        </button>
      </span>
    );
  }
  return <span className="tag tag-gray">检查中…</span>;
}

export default function SettingsScreen({ sub, onLogout }) {
  const [info, setInfo] = useState(null);
  const [entryFailed, setEntryFailed] = useState(false);
  const [updateMessage, setUpdateMessage] = useState('');
  const check = useAction({ line: [updateMessage, setUpdateMessage], errorText: () => '检查更新失败，请稍后重试' });
  const [formOpen, setFormOpen] = useState(false);
  const [oldPassword, setOldPassword] = useState('');
  const [newPassword, setNewPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [passwordMessage, setPasswordMessage] = useState('');
  const submit = useAction({ line: [passwordMessage, setPasswordMessage] });
  // Set once the change went through: the old values must not be sent again
  // while the sign-out is pending.
  const [changed, setChanged] = useState(false);

  useEffect(() => {
    let live = true;
    commands.checkUpdate().then(
      (answer) => {
        if (live) setInfo(answer);
      },
      () => {
        if (live) setEntryFailed(true);
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const manualCheck = () =>
    check.run(async () => {
      const answer = await commands.checkUpdate();
      setInfo(answer);
      if (!answer?.latest_version) setUpdateMessage('暂时无法检查更新，请稍后重试');
    });

  const changePassword = () => {
    if (changed) return;
    const problem = passwordProblem(oldPassword, newPassword, confirmation);
    if (problem) {
      setPasswordMessage(problem);
      return;
    }
    submit.run(async () => {
      await commands.changePassword(oldPassword, newPassword);
      setChanged(true);
      setPasswordMessage('密码修改成功，请重新登录');
      // Not cleared at unmount: the old session is gone whichever tab is open.
      setTimeout(() => onLogout(), SIGN_OUT_AFTER_CHANGE_MS);
    });
  };

  const upToDate = !!info?.latest_version && info?.has_update !== true;
  const showUpdateRow = info?.has_update === true || !info || !info.latest_version;
  const anyEmpty = oldPassword === '' || newPassword === '' || confirmation === '';

  return (
    <div className="content-inner">
      <h2 className="page-title">设置</h2>
      <p className="page-sub">个人信息 · 密码 · 版本</p>

      <div className="panel">
        <h3>个人信息</h3>
        <Row k="邮箱">{sub?.email}</Row>
        <Row k="昵称">{sub?.username ? sub.username : '未设置'}</Row>
        <button type="button" className="btn btn-ghost btn-sm" onClick={() => setFormOpen((o) => !o)}>
          {formOpen ? '收起' : '修改密码'}
        </button>
        {formOpen && (
          <div className="password-form">
            <div className="field">
              <label htmlFor="settings-old-password">原密码</label>
              <PasswordInput
                id="settings-old-password"
                disabled={changed}
                value={oldPassword}
                onChange={setOldPassword}
                placeholder="请输入原密码"
              />
            </div>
            <div className="field">
              <label htmlFor="settings-new-password">新密码</label>
              <PasswordInput
                id="settings-new-password"
                disabled={changed}
                value={newPassword}
                onChange={setNewPassword}
                placeholder="至少 8 位，含大写 + 小写 + 数字"
              />
            </div>
            <div className="field">
              <label htmlFor="settings-confirm-password">确认新密码</label>
              <PasswordInput
                id="settings-confirm-password"
                disabled={changed}
                value={confirmation}
                onChange={setConfirmation}
                placeholder="再次输入新密码"
              />
            </div>
            {passwordMessage && <div className="banner gray">{passwordMessage}</div>}
            <button
              type="button"
              className="btn btn-primary btn-sm"
              disabled={submit.busy || changed || anyEmpty}
              onClick={changePassword}
            >
              {submit.busy ? '提交中…' : '确认修改'}
            </button>
          </div>
        )}
      </div>

      <div className="panel">
        <h3>版本</h3>
        <Row k="当前版本">
          <span className="value-row">
            <span>v{info ? (info.current_version ?? '') : '…'}</span>
            {upToDate && <span className="tag tag-green">已是最新</span>}
          </span>
        </Row>
        {showUpdateRow && (
          <Row k="更新">
            <UpdateValue info={info} entryFailed={entryFailed} checking={check.busy} onCheck={manualCheck} />
          </Row>
        )}
        {info?.has_update === true && info.notes && <div className="banner yellow">{info.notes}</div>}
        {updateMessage && <div className="banner gray">{updateMessage}</div>}
      </div>

      <div className="panel">
        <h3>关于</h3>
        <Row k="客服">{supportEmail}</Row>
      </div>
    </div>
  );
}
