import { supportEmail } from '../../settings.js';
import wechatQr from '../../assets/wechat-qr.png';
import Modal from './Modal.jsx';

const iconProps = {
  width: 18,
  height: 18,
  viewBox: '0 0 24 24',
  fill: 'none',
  stroke: 'var(--brand)',
  strokeWidth: 2,
  strokeLinecap: 'round',
  strokeLinejoin: 'round',
  'aria-hidden': true,
};

function EnvelopeIcon() {
  return (
    <svg {...iconProps}>
      <rect x="3" y="5" width="18" height="14" rx="2" />
      <path d="M3 7l9 6 9-6" />
    </svg>
  );
}

function BubbleIcon() {
  return (
    <svg {...iconProps}>
      <path d="M21 12a8 8 0 0 1-11.6 7.1L4 20l1.2-4.4A8 8 0 1 1 21 12z" />
    </svg>
  );
}

export default function ContactDialog({ onClose }) {
  return (
    <Modal title="申请开通" onClose={onClose}>
      <p>请联系你的合伙人，或通过以下方式联系我们：</p>
      <div className="contact">
        <div className="ic">
          <EnvelopeIcon />
        </div>
        <div>
          <div className="ck">邮箱</div>
          <div className="cv">{supportEmail}</div>
        </div>
      </div>
      <div className="contact">
        <div className="ic">
          <BubbleIcon />
        </div>
        <div>
          <div className="ck">微信</div>
          <div className="cv">扫码添加</div>
        </div>
      </div>
      <div className="qr-wrap">
        <img className="qr-img" src={wechatQr} width="150" height="150" alt="微信二维码" />
      </div>
      <button type="button" className="btn btn-ghost btn-block" onClick={onClose}>
        知道了
      </button>
    </Modal>
  );
}
