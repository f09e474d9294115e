import Modal from './Modal.jsx';

// The code and the message live in the home screen, so closing keeps the code.
export default function RedeemDialog({ code, onCodeChange, redeeming, message, onRedeem, onClose, onContact }) {
  const empty = code.trim() === '';
  return (
    <Modal title="兑换码充值" onClose={onClose}>
      <p>输入合伙人提供的兑换码，兑换后额度即时到账并绑定到期日。</p>
      <div className="field">
        <label htmlFor="redeem-code">兑换码</label>
        <input
          id="redeem-code"
          type="text"
          autoFocus
          autoComplete="off"
          placeholder="例如 XXXX-XXXX-XXXX"
          value={code}
          onChange={(e) => onCodeChange(e.target.value)}
        />
      </div>
      {message && <div className="banner gray">{message}</div>}
      <button type="button" className="btn btn-primary btn-block" disabled={redeeming || empty} onClick={onRedeem}>
        {redeeming ? '兑换中…' : '确认兑换'}
      </button>
      <p className="note center">
        没有兑换码？
        <button type="button" className="link" onClick={onContact}>
          联系合伙人
        </button>
      </p>
    </Modal>
  );
}
