// Settings screen journey against the fake bridge.

function settingsHandler(cmd, args, n) {
  const sub = {
    username: '',
    email: 'dana@gmail.com',
    quota: 500,
    remain_quota: 500,
    used_quota: 0,
    unlimited_quota: false,
    expired_time: -1,
  };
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
    case 'check_update':
      return n === 1
        ? { resolve: { current_version: '0.0.3', latest_version: '', has_update: false, notes: '', download_url: '' } }
        : {
            resolve: {
              current_version: '0.0.3',
              latest_version: '0.1.0',
              has_update: true,
              notes: '修复了自检的若干问题',
              download_url: 'https://download.tamri.example/Tamri-0.1.0.dmg',
            },
          };
    case 'change_password':
      return n === 1 ? { reject: { code: 'error', message: '原密码错误' } } : { resolve: null };
    case 'plugin:opener|open_url':
      return { resolve: null };
    case 'logout':
      return { resolve: null };
    default:
      return undefined;
  }
}

export default [
  {
    name: 'settings: rows, update check, password change signs out',
    async run(page, ctx) {
      await ctx.boot(page, settingsHandler);
      await page.locator('.nav-item', { hasText: '设置' }).click();
      const item = (k) => page.locator('.item', { has: page.locator('.k', { hasText: k }) });
      await item('更新').locator('.tag-gray', { hasText: '暂无法检查' }).waitFor();
      ctx.equal((await item('邮箱').locator('.v').textContent()).trim(), 'dana@gmail.com', 'e-mail row');
      ctx.equal((await item('昵称').locator('.v').textContent()).trim(), '未设置', 'nickname row');
      ctx.equal((await item('当前版本').locator('.v').textContent()).trim(), 'v0.0.3', 'version row');
      ctx.equal(await page.locator('.banner').count(), 0, 'entry check writes no message');
      await ctx.screenshot(page, 'page2-settings-cannot-check');

      await item('更新').getByRole('button', { name: '检查更新' }).click();
      await item('更新').locator('.tag-yellow', { hasText: '有新版本 v0.1.0' }).waitFor();
      await page.locator('.banner.yellow', { hasText: '修复了自检的若干问题' }).waitFor();
      await item('更新').getByRole('button', { name: '前往下载' }).click();
      const opened = await ctx.waitCalls(page, 'plugin:opener|open_url', 1);
      ctx.equal(
        opened.map((c) => c.args),
        [{ url: 'https://download.tamri.example/Tamri-0.1.0.dmg' }],
        'download link',
      );
      await ctx.screenshot(page, 'page2-settings-update');

      await page.getByRole('button', { name: '修改密码' }).click();
      const oldPwd = page.getByPlaceholder('请输入原密码');
      const newPwd = page.getByPlaceholder('至少 8 位，含大写 + 小写 + 数字');
      const confirm = page.getByPlaceholder('再次输入新密码');
      const submit = page.getByRole('button', { name: '确认修改' });
      ctx.assert(await submit.isDisabled(), 'submit disabled while empty');
      await oldPwd.fill('Old pass1');
      await newPwd.fill('abcdefgh');
      await confirm.fill('abcdefgh');
      await page.keyboard.press('Enter'); // submits nothing
      await submit.click();
      await page.locator('.banner.gray', { hasText: '新密码需至少 8 位，且包含大写字母、小写字母和数字' }).waitFor();
      await newPwd.fill('NewPass12');
      await confirm.fill('NewPass13');
      await submit.click();
      await page.locator('.banner.gray', { hasText: '两次输入的新密码不一致' }).waitFor();
      await confirm.fill('NewPass12');
      await submit.click();
      await page.locator('.banner.gray', { hasText: '原密码错误' }).waitFor();
      // the toggle shows what was typed
      await page.locator('.pwd .eye').first().click();
      ctx.equal(await oldPwd.getAttribute('type'), 'text', 'shown password');
      await ctx.screenshot(page, 'page2-settings-password-error');
      await submit.click();
      await page.locator('.banner.gray', { hasText: '密码修改成功，请重新登录' }).waitFor();
      ctx.equal(
        (await ctx.calls(page, 'change_password')).map((c) => c.args),
        [
          { oldPassword: 'Old pass1', newPassword: 'NewPass12' },
          { oldPassword: 'Old pass1', newPassword: 'NewPass12' },
        ],
        'change_password args',
      );
      ctx.equal(await ctx.calls(page, 'logout'), [], 'not signed out at once');
      await ctx.screenshot(page, 'page2-settings-password-changed');
      // leaving the tab does not stop the sign-out
      await page.locator('.nav-item', { hasText: '帮助' }).click();
      await page.getByRole('button', { name: '登录', exact: true }).waitFor({ timeout: 5000 });
      ctx.equal((await ctx.calls(page, 'logout')).length, 1, 'logout calls');
    },
  },
];
