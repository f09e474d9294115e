import { useEffect, useRef, useState } from 'react';
import { commands } from '../commands.js';
import { shownError } from '../core/errors.js';
import { useAction } from '../core/useAction.js';
import Row from '../components/Row.jsx';
import { apiBaseUrl } from '../settings.js';

export const COPIED_MS = 1500;

export function shortKey(key) {
  return `${key.slice(0, 12)}…${key.slice(-4)}`;
}

export const RESTORED = '已恢复账号登录模式，请 Cmd+Q 彻底退出 ChatGPT 后重开';

// Restore answers the state it left; a step that failed (a full disk, a
// start-up file it may not rewrite) shows there, not as a rejection.
export function restoreOutcome(state) {
  const left = [];
  if (state?.codex_configured === true) left.push('config.toml 仍指向中转网关');
  if (state?.env_key_set === true) left.push('TAMRI_API_KEY 仍在 ~/.zshenv 中导出');
  if (left.length === 0) return RESTORED;
  return `恢复未完成：${left.join('，')}，请检查文件权限与磁盘空间后重试`;
}

export default function HelpScreen() {
  const [dev, setDev] = useState(false);
  const [key, setKey] = useState('');
  const [keyFailed, setKeyFailed] = useState(false);
  const [errorLine, setErrorLine] = useState('');
  const [copied, setCopied] = useState(false);
  const [manualCopy, setManualCopy] = useState(false);
  const [currentModel, setCurrentModel] = useState('');
  const [models, setModels] = useState([]);
  const [modelsAnswered, setModelsAnswered] = useState(false);
  const [modelsFailed, setModelsFailed] = useState(false);
  const [restoreMessage, setRestoreMessage] = useState('');
  const restoreCall = useAction({ line: [restoreMessage, setRestoreMessage] });

  // The switch handler runs across awaits; these hold what it must see now.
  const devRef = useRef(false);
  const keyRef = useRef('');
  const modelsRef = useRef([]);
  const modelsFailedRef = useRef(false);
  const copiedTimer = useRef(null);

  // Counts model reads; only the latest one's answer is shown, and none
  // once the screen has gone.
  const modelRead = useRef(0);
  const live = useRef(true);
  const readModel = () => {
    if (!live.current) return;
    const mine = ++modelRead.current;
    commands.getModel().then(
      (m) => {
        if (mine === modelRead.current) setCurrentModel(typeof m === 'string' ? m : '');
      },
      () => {
        if (mine === modelRead.current) setCurrentModel('');
      },
    );
  };

  useEffect(() => {
    live.current = true;
    readModel();
    return () => {
      live.current = false;
      modelRead.current += 1;
      clearTimeout(copiedTimer.current);
    };
  }, []);

  const toggle = async () => {
    const on = !devRef.current;
    devRef.current = on;
    setDev(on);
    if (!on) return;
    if (!keyRef.current) {
      setKeyFailed(false);
      try {
        const k = await commands.getApiKey();
        if (typeof k === 'string' && k !== '') {
          keyRef.current = k;
          setKey(k);
          setErrorLine('');
        } else {
          setKeyFailed(true);
        }
      } catch (e) {
        setKeyFailed(true);
        setErrorLine(shownError(e));
      }
    }
    if (modelsRef.current.length === 0 && !modelsFailedRef.current) {
      commands.listModels().then(
        (list) => {
          const ids = Array.isArray(list) ? list.filter((m) => typeof m === 'string') : [];
          modelsRef.current = ids;
          setModels(ids);
          setModelsAnswered(true);
        },
        () => {
          modelsFailedRef.current = true;
          setModelsFailed(true);
        },
      );
    }
  };

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(key);
      setErrorLine('');
      setCopied(true);
      clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
    } catch {
      clearTimeout(copiedTimer.current);
      setCopied(false);
      // Show the whole key, selectable with one click, so it can be copied
      // by hand (the class carries both spellings of user-select).
      setErrorLine('复制失败，请手动选择复制');
      setManualCopy(true);
    }
  };

  // Restore puts back the user's config.toml, so the model marked as
  // current is read again, whatever restore answered.
  const restore = () =>
    restoreCall.run(async () => {
      try {
        setRestoreMessage(restoreOutcome(await commands.restore()));
      } finally {
        readModel();
      }
    });

  let keyValue = '加载中…';
  if (key) {
    keyValue = (
      <>
        {manualCopy ? (
          <span data-full-key className="key-full">
            {key}
          </span>
        ) : (
          <span className="mono">{shortKey(key)}</span>
        )}
        <button type="button" className="link key-copy" onClick={copy}>
          {copied ? '已复制' : '复制'}
        </button>
      </>
    );
  } else if (keyFailed) {
    keyValue = '获取失败，请重新登录后重试';
  }

  let modelsValue;
  if (models.length > 0) {
    modelsValue = (
      <span className="tag-row">
        {models.map((m) =>
          m === currentModel ? (
            <span key={m} className="tag tag-green">
              {m} · 当前
            </span>
          ) : (
            <span key={m} className="tag tag-gray">
              {m}
            </span>
          ),
        )}
      </span>
    );
  } else if (modelsFailed) {
    modelsValue = <span className="note">获取失败，请重新登录后重试</span>;
  } else if (modelsAnswered) {
    modelsValue = <span className="note">网关暂未提供可用模型</span>;
  } else {
    modelsValue = <span className="note">加载中…</span>;
  }

  return (
    <div className="content-inner">
      <h2 className="page-title">帮助</h2>
      <p className="page-sub">开发者模式放在这里，普通用户感知不到，资深开发者找得到</p>

      <div className="panel">
        <div className="head-row">
          <div>
            <h3>开发者模式</h3>
            <p className="note">打开后显示 API Key + base_url + 模型名</p>
          </div>
          <button
            type="button"
            className={`switch${dev ? ' on' : ''}`}
            role="switch"
            aria-checked={dev}
            aria-label="开发者模式"
            onClick={toggle}
          >
            <span className="knob" />
          </button>
        </div>
      </div>

      {dev && (
        <div className="panel">
          <h3>
            开发者信息 <span className="tag tag-green">开发者模式已开启</span>
          </h3>
          {errorLine && <div className="banner red">{errorLine}</div>}
          <Row k="API Key">{typeof keyValue === 'string' ? <span className="mono">{keyValue}</span> : keyValue}</Row>
          <Row k="Base URL">
            <span className="mono selectable">{`${apiBaseUrl}/v1`}</span>
          </Row>
          <Row k="支持的模型">
            <span>
              {modelsValue}
              <span className="note block">模型列表自动从网关获取，无需手动填写</span>
            </span>
          </Row>
          <Row k="本地配置">
            <span>
              {restoreMessage && <span className="note block">{restoreMessage}</span>}
              <button type="button" className="btn btn-ghost btn-sm" disabled={restoreCall.busy} onClick={restore}>
                恢复 ChatGPT 账号模式
              </button>
            </span>
          </Row>
        </div>
      )}
    </div>
  );
}
