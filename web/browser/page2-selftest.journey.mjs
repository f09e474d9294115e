// Self-test screen journey against the fake bridge.

function selfTestHandler(cmd, args, n) {
  const sub = {
    username: 'bob',
    email: 'bob@qq.com',
    quota: 500,
    remain_quota: 500,
    used_quota: 0,
    unlimited_quota: false,
    expired_time: -1,
  };
  const labels = [
    'ChatGPT 桌面版',
    'Codex 配置文件',
    'OPENAI_API_KEY 环境变量',
    '网关连通',
    'API Key 有效',
    '额度',
    '模型可用',
  ];
  const report = (failing, expired) => ({
    all_ok: failing.length === 0,
    session_expired: expired,
    items: labels.map((label, i) => ({
      id: i + 1,
      ok: !failing.includes(i + 1),
      label,
      detail: failing.includes(i + 1) ? '未通过：' + label : '正常',
      fix: '',
    })),
  });
  switch (cmd) {
    case 'validate_session':
      return { resolve: sub };
    case 'detect_config_state':
      return {
        resolve: {
          chatgpt_installed: false,
          codex_configured: false,
          env_key_set: false,
          configured_mark: true,
          windows_arch: '',
        },
      };
    case 'self_test':
      return { resolve: n === 1 ? report([1, 2, 3], false) : report([5, 6, 7], true) };
    case 'fix_all':
      return { resolve: report([1], false) };
    case 'logout':
      return { resolve: null };
    default:
      return undefined;
  }
}

export default [
  {
    name: 'self-test: report, fix-all, go home, expired login',
    async run(page, ctx) {
      await ctx.boot(page, selfTestHandler);
      await page.locator('.nav-item', { hasText: '自检' }).click();
      const panel = page.locator('.panel');
      await panel.locator('.tag-gray', { hasText: '4/7 通过' }).waitFor();
      ctx.equal(await panel.locator('.check').count(), 7, 'rows');
      ctx.equal(await panel.locator('.dot.no').allTextContents(), ['✕', '✕', '✕'], 'failing marks');
      ctx.equal(await panel.locator('.check .btn').allTextContents(), ['去安装'], 'row buttons');
      await ctx.screenshot(page, 'page2-selftest-report');

      await panel.getByRole('button', { name: '一键修复' }).click();
      await page.locator('.toast', { hasText: '修复完成，请退出并重新打开 ChatGPT' }).waitFor();
      await panel.locator('.tag-gray', { hasText: '6/7 通过' }).waitFor();
      ctx.equal((await ctx.calls(page, 'fix_all')).length, 1, 'fix_all calls');
      await ctx.screenshot(page, 'page2-selftest-fixed');

      await panel.getByRole('button', { name: '去安装' }).click();
      await page.locator('.nav-item.active', { hasText: '主页' }).waitFor();
      await page.locator('[data-panel="chatgpt"] .dl-row').waitFor();

      // a new visit runs the test again; this time the login has expired
      await page.locator('.nav-item', { hasText: '自检' }).click();
      const banner = page.locator('.banner.red', {
        hasText: '登录已过期（网关登录态约 15 分钟有效），请重新登录后再检测。',
      });
      await banner.waitFor();
      ctx.equal((await ctx.calls(page, 'self_test')).length, 2, 'self_test per visit');
      ctx.equal(await panel.locator('.check .btn').allTextContents(), ['去充值'], 'row buttons after expiry');
      await ctx.screenshot(page, 'page2-selftest-expired');
      await banner.getByRole('button', { name: '重新登录' }).click();
      await page.getByRole('button', { name: '登录', exact: true }).waitFor();
      ctx.equal((await ctx.calls(page, 'logout')).length, 1, 'logout calls');
    },
  },
];
