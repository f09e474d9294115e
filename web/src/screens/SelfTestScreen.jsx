import { useEffect, useRef, useState } from 'react';
import { commands } from '../commands.js';
import { useAction } from '../core/useAction.js';
import { Toast, useToast } from '../components/Toast.jsx';

// Checks fixed on the home screen rather than by fix-all.
const GO_HOME = { 1: '去安装', 6: '去充值' };

function CheckRow({ item, onGoHome }) {
  const action = !item.ok ? GO_HOME[item.id] : undefined;
  return (
    <div className="check">
      <span className={`dot ${item.ok ? 'ok' : 'no'}`}>{item.ok ? '✓' : '✕'}</span>
      <div className="txt">
        <b>{item.label}</b>
        <div>{item.detail}</div>
        {action && (
          <button type="button" className="btn btn-ghost btn-sm" onClick={onGoHome}>
            {action}
          </button>
        )}
      </div>
      {item.ok ? <span className="tag tag-green">通过</span> : <span className="tag tag-red">未通过</span>}
    </div>
  );
}

export default function SelfTestScreen({ onSessionExpired, onGoHome }) {
  const [report, setReport] = useState(null);
  const test = useAction();
  // Reports on the same line as the test run.
  const fix = useAction({ line: [test.error, test.setError] });
  const [toast, showToast] = useToast();
  const testing = test.busy;
  const fixing = fix.busy;
  const error = test.error;
  // Counts fix-all answers. A test started before the latest fix answered
  // may have read the files before the fix wrote them; its report must not
  // replace the one fix-all took afterwards.
  const fixes = useRef(0);

  const runTest = () =>
    test.run(async () => {
      const seen = fixes.current;
      const answer = await commands.selfTest();
      if (seen === fixes.current) setReport(answer);
    });

  const fixAll = () =>
    fix.run(async () => {
      const answer = await commands.fixAll();
      fixes.current += 1;
      setReport(answer);
      showToast('修复完成，请退出并重新打开 ChatGPT');
    });

  useEffect(() => {
    // once per visit to the tab
    runTest();
  }, []);

  const items = Array.isArray(report?.items) ? report.items : [];
  const passed = items.filter((i) => i.ok === true).length;

  return (
    <div className="content-inner">
      <Toast text={toast} />
      <h2 className="page-title">自检</h2>
      <p className="page-sub">7 项检查 · 逐项打勾/打叉 · 给可执行修复建议</p>
      <div className="panel">
        <div className="panel-head head-row">
          <div className="title-row">
            <h3>诊断结果</h3>
            {report && (
              <span className="tag tag-gray">
                {passed}/{items.length} 通过
              </span>
            )}
          </div>
          <div className="title-row">
            <button type="button" className="btn btn-primary btn-sm" disabled={fixing || testing} onClick={fixAll}>
              {fixing ? '修复中…' : '一键修复'}
            </button>
            <button type="button" className="btn btn-ghost btn-sm" disabled={testing} onClick={runTest}>
              {testing ? '检测中…' : '重新检测'}
            </button>
          </div>
        </div>
        {error && <div className="banner red">{error}</div>}
        {testing && !report && <p className="note">正在检测…</p>}
        {report?.session_expired === true && (
          <div className="banner red col">
            <div>登录已过期（网关登录态约 15 分钟有效），请重新登录后再检测。</div>
            <button type="button" className="btn btn-primary btn-sm" onClick={onSessionExpired}>
              重新登录
            </button>
          </div>
        )}
        {items.map((item) => (
          <CheckRow key={item.id} item={item} onGoHome={onGoHome} />
        ))}
      </div>
    </div>
  );
}
