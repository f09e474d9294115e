import { emailPattern } from '../../core/rules.js';

const BAD_EMAIL = '请输入合法的邮箱地址';

// Under an address field once something is typed that is not an address.
export default function EmailProblem({ value }) {
  return value !== '' && !emailPattern(value) ? <div className="err-msg">{BAD_EMAIL}</div> : null;
}
