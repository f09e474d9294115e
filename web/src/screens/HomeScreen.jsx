import { useEffect, useRef, useState } from 'react';
import { commands, openExternal } from '../commands.js';
import { queueConfigure } from '../core/configureQueue.js';
import { shownError } from '../core/errors.js';
import { useAction } from '../core/useAction.js';
import { chatgptDownloadPageUrl } from '../settings.js';
import { Toast, useToast } from '../components/Toast.jsx';
import ContactDialog from './home/ContactDialog.jsx';
import RedeemDialog from './home/RedeemDialog.jsx';
import { CONFIG_POLL_MS, configFlags, formatExpiry, mirrorDownloadUrl, nowSeconds, quotaView } from './home/quota.js';

function QuotaPanel({ sub, onContact, onRedeem }) {
  const q = quotaView(sub, nowSeconds());
  const contactBtn = (label, small) => (
    <button type="button" className={`btn btn-primary${small ? ' btn-sm' : ''}`} onClick={onContact}>
      {label}
    </button>
  );
  const redeemBtn = (label, small) => (
    <button type="button" className={`btn btn-ghost${small ? ' btn-sm' : ''}`} onClick={onRedeem}>
      {label}
    </button>
  );

  if (q.state === 'expired') {
    return (
      <div className="panel" data-panel="quota" data-state="expired">
        <h3>用量与到期</h3>
        <div className="banner red">已到期，请续费后继续使用</div>
        <div className="button-row">{contactBtn('立即续费')}</div>
      </div>
    );
  }
  if (q.state === 'inactive') {
    return (
      <div className="panel" data-panel="quota" data-state="inactive">
        <h3>用量与到期</h3>
        <div className="banner gray">你还未开通服务，开通后即可使用 ChatGPT / Claude Code</div>
        <div className="button-row">
          {contactBtn('申请开通')}
          {redeemBtn('我有兑换码')}
        </div>
      </div>
    );
  }
  if (q.state === 'usedUp') {
    return (
      <div className="panel" data-panel="quota" data-state="usedUp">
        <h3>用量与到期</h3>
        <div className="banner red">你的额度已用尽，续费后即可继续使用</div>
        <div className="button-row">
          {contactBtn('立即续费')}
          {redeemBtn('我有兑换码')}
        </div>
      </div>
    );
  }
  return (
    <div className="panel" data-panel="quota" data-state="normal">
      <h3>用量与到期</h3>
      <div className="panel-head head-row">
        <div>
          标准套餐 <span className="tag tag-green2">$20 / 月</span>
        </div>
        <div className="button-row">
          {redeemBtn('兑换码', true)}
          {contactBtn('续费', true)}
        </div>
      </div>
      {q.low && <div className="banner yellow">⚠️ 你的额度剩余不足 20%，建议尽快续费</div>}
      <div className="progress">
        <div className={`bar${q.low ? ' warn' : ''}`} style={{ width: `${q.usedPercent}%` }} />
      </div>
      <div className="pct">
        <span>累计已用 {q.usedPercent}%</span>
        {q.low ? <span className="warn-text">剩余额度紧张</span> : <span>剩余额度充足</span>}
      </div>
      <div className="expiry">
        到期日：<b>{formatExpiry(q.expiredTime)}</b>
      </div>
    </div>
  );
}

function ChatGptPanel({ config, configError, goTo }) {
  const { installed, effective } = configFlags(config);
  let tag = <span className="tag tag-gray">未安装</span>;
  if (installed) {
    tag = effective ? <span className="tag tag-green">已生效</span> : <span className="tag tag-yellow">待配置</span>;
  }
  return (
    <div className="panel" data-panel="chatgpt">
      <div className="head-row">
        <h3>ChatGPT 桌面版状态</h3>
        {tag}
      </div>
      {!installed && (
        <>
          <div className="banner yellow">未检测到 ChatGPT，请先安装后再使用</div>
          <div className="dl-row">
            <button
              type="button"
              className="dl-btn primary"
              onClick={() => openExternal(mirrorDownloadUrl(config ? (config.windows_arch ?? '') : ''))}
            >
              ⬇ 镜像下载
            </button>
            <button type="button" className="dl-btn" onClick={() => openExternal(chatgptDownloadPageUrl)}>
              ⬇ 官网下载
            </button>
          </div>
          <p className="note">客户端会持续检测，安装完成后自动补配。</p>
        </>
      )}
      {configError && <div className="banner red">{configError}</div>}
      {installed && (
        <button type="button" className="btn btn-primary btn-sm" onClick={() => goTo('selftest')}>
          自检
        </button>
      )}
    </div>
  );
}

export default function HomeScreen({ sub, goTo, onSubChange }) {
  const [config, setConfig] = useState(null);
  const [configError, setConfigError] = useState('');
  const [contactOpen, setContactOpen] = useState(false);
  const [redeemOpen, setRedeemOpen] = useState(false);
  const [code, setCode] = useState('');
  const redeemCall = useAction();
  const setRedeemMessage = redeemCall.setError;
  const [toast, showToast] = useToast();
  // Bumped at every opening and closing of the redeem dialog: an answer
  // meant for a dialog that is no longer on screen must not touch it.
  const redeemTurn = useRef(0);
  const live = useRef(false);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  // Keeps the Codex set-up written while the screen is open: poll until
  // ChatGPT shows up, then configure once.
  useEffect(() => {
    let cancelled = false;
    let timer = null;
    const later = () => {
      timer = setTimeout(poll, CONFIG_POLL_MS);
    };
    function poll() {
      timer = null;
      commands.detectConfigState().then(
        (state) => {
          if (cancelled) return;
          setConfig(state);
          const { installed, effective } = configFlags(state);
          if (installed && !effective) {
            queueConfigure().then(
              (next) => {
                if (!cancelled) setConfig(next);
              },
              (e) => {
                if (!cancelled) setConfigError(shownError(e));
              },
            );
          } else if (!installed && state?.configured_mark !== true) {
            later();
          }
        },
        () => {
          if (!cancelled) later();
        },
      );
    }
    poll();
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, []);

  const openRedeem = () => {
    redeemTurn.current += 1;
    setRedeemOpen(true);
  };
  const closeRedeem = () => {
    redeemTurn.current += 1;
    setRedeemOpen(false);
    setRedeemMessage('');
  };

  const redeem = () => {
    const trimmed = code.trim();
    if (trimmed === '') {
      setRedeemMessage('请输入兑换码');
      return;
    }
    const turn = redeemTurn.current;
    const current = () => live.current && turn === redeemTurn.current;
    redeemCall.run(async () => {
      try {
        const next = await commands.redeem(trimmed);
        // The top-up happened: the account takes it even when the dialog has
        // gone (the frame drops it after a sign-out).
        onSubChange(next);
        if (current()) {
          setCode('');
          setRedeemOpen(false);
          redeemTurn.current += 1;
          showToast('兑换成功，额度已到账');
        }
      } catch (e) {
        // A failure for a dialog no longer on screen is not shown.
        if (current()) throw e;
      }
    });
  };

  return (
    <div className="content-inner">
      <Toast text={toast} />
      <h2 className="page-title">主页</h2>
      <p className="page-sub">用量总览 · 到期 · ChatGPT 桌面版状态</p>
      <QuotaPanel sub={sub} onContact={() => setContactOpen(true)} onRedeem={openRedeem} />
      <ChatGptPanel config={config} configError={configError} goTo={goTo} />
      {contactOpen && <ContactDialog onClose={() => setContactOpen(false)} />}
      {redeemOpen && (
        <RedeemDialog
          code={code}
          onCodeChange={setCode}
          redeeming={redeemCall.busy}
          message={redeemCall.error}
          onRedeem={redeem}
          onClose={closeRedeem}
          onContact={() => {
            closeRedeem();
            setContactOpen(true);
          }}
        />
      )}
    </div>
  );
}
