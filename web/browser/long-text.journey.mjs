// Gateway messages without break points (long runs, URLs) stay inside their
// banner, the dialog and the window; ordinary messages wrap as they did
// before the stylesheet let long words break. The same measures run in the
// product's own web view in client/tests/window/long_text.test.sh.
import { readFile } from 'node:fs/promises';

const measures = await readFile(new URL('./text-fit.js', import.meta.url), 'utf8');
// The file is one expression statement: bind it, then call.
const measure = (page, method, ...args) =>
  page.evaluate(`(() => {\nconst m = ${measures}\nreturn m.${method}(...${JSON.stringify(args)});\n})()`);

// Sign-in answers the n-th login with the n-th of these messages.
function signInHandler(cmd, args, n) {
  const messages = [
    'E'.repeat(3000) + '（HTTP 502 Bad Gateway）',
    '账号或密码错误，请检查邮箱和密码是否填写正确；如果忘记了密码，可以点击上方的「忘记密码」通过注册邮箱重新设置后再登录',
    'The gateway could not check your password right now because its account service is restarting; please try again in a few minutes.',
  ];
  if (cmd === 'validate_session') return { resolve: null };
  if (cmd === 'resolve_username') return { resolve: 'bob' };
  if (cmd === 'login') return { reject: { code: 'http', message: messages[(n - 1) % messages.length] } };
  return undefined;
}

function redeemHandler(cmd, args, n) {
  const sub = {
    username: 'bob',
    email: 'bob@qq.com',
    quota: 500000,
    remain_quota: 500000,
    used_quota: 0,
    unlimited_quota: false,
    expired_time: -1,
  };
  const messages = [
    '兑换失败，详情见 https://gw.example.com/topup/help?ticket=' + '9f3a6c1e'.repeat(120) + '&lang=zh-CN',
    '兑换码无效或已使用，请确认兑换码与合伙人提供的一致（区分大小写），或联系合伙人 partner support 重新获取',
  ];
  switch (cmd) {
    case 'validate_session':
      return { resolve: sub };
    case 'detect_config_state':
    case 'configure':
      return { resolve: { chatgpt_installed: false, codex_configured: false, env_key_set: false } };
    case 'redeem':
      return { reject: { code: 'error', message: messages[(n - 1) % messages.length] } };
    default:
      return undefined;
  }
}

async function expectFits(page, ctx, textSel, boxSels, minChars) {
  const fit = await measure(page, 'fit', textSel, boxSels);
  ctx.assert(fit.chars >= minChars, `${textSel} holds ${fit.chars} characters, not the long message`);
  ctx.assert(fit.ok, fit.why);
}

async function expectWrapsAsBefore(page, ctx, sels) {
  const now = await measure(page, 'lines', sels);
  const before = await measure(page, 'linesWithout', sels);
  for (const [i, s] of sels.entries()) {
    ctx.assert(now[i] && now[i].lines.length >= 2, `${s} should wrap to two lines or more: ${JSON.stringify(now[i])}`);
    ctx.equal(now[i], before[i], `${s} laid out as without the long-word rule`);
  }
}

export default [
  {
    name: 'sign-in: a 502 with a 3,000-character run stays in its banner; ordinary ones wrap as before',
    async run(page, ctx) {
      await ctx.boot(page, signInHandler);
      await page.fill('#auth-email', 'bob@qq.com');
      await page.keyboard.press('Escape');
      await page.fill('#auth-password', 'Secret12');
      await page.getByRole('button', { name: '登录' }).click();
      const banner = page.locator('.auth .banner.red');
      await banner.filter({ hasText: 'HTTP 502' }).waitFor();
      await expectFits(page, ctx, '.auth .banner.red', ['.auth', 'body'], 3000);
      await ctx.screenshot(page, 'long-text-sign-in');

      for (const start of ['账号或密码错误', 'The gateway could not']) {
        await page.getByRole('button', { name: '登录' }).click();
        await banner.filter({ hasText: start }).waitFor();
        await expectWrapsAsBefore(page, ctx, ['.auth .banner.red']);
      }
    },
  },
  {
    name: 'redeem: a rejection holding a long URL stays in the dialog; ordinary text wraps as before',
    async run(page, ctx) {
      await ctx.boot(page, redeemHandler);
      await page.locator('[data-panel="quota"]').getByRole('button', { name: '兑换码' }).click();
      const dialog = page.locator('.modal');
      await dialog.getByRole('heading', { name: '兑换码充值' }).waitFor();
      await page.locator('#redeem-code').fill('BAD-0000');
      await dialog.getByRole('button', { name: '确认兑换' }).click();
      await dialog.locator('.banner.gray', { hasText: 'https://gw.example.com/' }).waitFor();
      await expectFits(page, ctx, '.modal .banner.gray', ['.modal', '.modal-mask'], 1000);
      const rect = await dialog.evaluate((el) => {
        const r = el.getBoundingClientRect();
        return [r.top >= 0, r.bottom <= innerHeight];
      });
      ctx.equal(rect, [true, true], 'the dialog within the window, top and bottom');
      await ctx.screenshot(page, 'long-text-redeem');

      await dialog.getByRole('button', { name: '确认兑换' }).click();
      await dialog.locator('.banner.gray', { hasText: '兑换码无效或已使用' }).waitFor();
      await expectWrapsAsBefore(page, ctx, ['.modal .banner.gray', '.modal > p:first-of-type']);
    },
  },
];
