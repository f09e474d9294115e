// Sign-in screen journeys against the fake bridge.

// Answers shared by every journey that reaches the frame.
function frameHandler(cmd, args, n) {
  const sub = {
    username: 'bob',
    email: 'bob@qq.com',
    quota: 500000,
    remain_quota: 500000,
    used_quota: 0,
    unlimited_quota: false,
    expired_time: -1,
  };
  const state = { chatgpt_installed: false, codex_configured: false, env_key_set: false, windows_arch: 'x64' };
  switch (cmd) {
    case 'validate_session':
      return { resolve: null };
    case 'detect_config_state':
    case 'configure':
      return { resolve: state };
    case 'resolve_username':
      return { resolve: 'bob' };
    case 'login':
      return { resolve: { ...sub } };
    case 'send_verification_code':
      return { resolve: null };
    case 'register':
      return n <= 2
        ? { reject: { code: 'username_exists', message: '用户名已存在' } }
        : { resolve: { ...sub, username: args.username } };
    case 'send_password_reset_email':
      return { resolve: null };
    case 'reset_password':
      return { resolve: 'Gen3rated9' };
    default:
      return undefined;
  }
}

async function typeEmail(page, selector, text) {
  await page.fill(selector, '');
  await page.type(selector, text);
  await page.keyboard.press('Escape'); // close the suggestion list
}

export default [
  {
    name: 'sign-in reaches the home frame',
    async run(page, ctx) {
      await ctx.boot(page, frameHandler);
      await page.getByRole('button', { name: '登录' }).waitFor();
      await page.type('#auth-email', 'bob');
      // the suggestion list opens and Enter picks the highlighted entry
      await page.locator('.email-suggest .active').waitFor();
      await page.keyboard.press('ArrowDown');
      const picked = await page.locator('.email-suggest .active').textContent();
      await page.keyboard.press('Enter');
      ctx.equal(await page.inputValue('#auth-email'), picked, 'picked suggestion');
      await typeEmail(page, '#auth-email', 'bob@qq.com');
      await page.fill('#auth-password', ' Secret1 ');
      await page.keyboard.press('Enter'); // submits nothing
      ctx.equal(await ctx.calls(page, 'login'), [], 'login after Enter');
      await page.getByRole('button', { name: '登录' }).click();
      await page.locator('.app .sidebar').waitFor();
      ctx.equal(
        await ctx.calls(page, 'resolve_username'),
        [{ cmd: 'resolve_username', args: { email: 'bob@qq.com' } }],
        'resolve',
      );
      ctx.equal(
        (await ctx.calls(page, 'login')).map((c) => c.args),
        [{ username: 'bob', password: ' Secret1 ' }],
        'login',
      );
      await ctx.waitCalls(page, 'configure', 1);
      ctx.equal(await page.locator('.avatar').textContent(), 'B', 'avatar');
      ctx.equal(await page.locator('.nav-item.active').textContent(), '主页', 'active tab');
      ctx.equal(await page.evaluate(() => localStorage.getItem('tamri_last_email')), 'bob@qq.com', 'last e-mail');
      await ctx.screenshot(page, 'auth-signed-in-frame');
      // sign out: back to a fresh sign-in screen with the address kept
      await page.getByTitle('退出登录').click();
      await page.getByRole('button', { name: '登录' }).waitFor();
      ctx.equal(await page.inputValue('#auth-email'), 'bob@qq.com', 'e-mail after sign-out');
      ctx.equal((await ctx.calls(page, 'logout')).length, 1, 'logout calls');
    },
  },
  {
    name: 'the highlighted suggestion stays inside the visible part of the list',
    async run(page, ctx) {
      await ctx.boot(page, frameHandler);
      await page.getByRole('button', { name: '登录' }).waitFor();
      await page.type('#auth-email', 'tester');
      await page.locator('.email-suggest .active').waitFor();
      // Where the highlighted entry lies against the list's inner box, and
      // whether the list is long enough to hide some entries at all.
      const where = () =>
        page.evaluate(() => {
          const box = document.querySelector('.email-suggest');
          const b = box.getBoundingClientRect();
          const a = box.querySelector('.active').getBoundingClientRect();
          const top = b.top + box.clientTop;
          return {
            inside: a.top >= top - 0.5 && a.bottom <= top + box.clientHeight + 0.5,
            hides: box.scrollHeight > box.clientHeight,
            text: box.querySelector('.active').textContent,
          };
        });
      ctx.assert((await where()).hides, 'the list shows all its entries; nothing to scroll');
      // first → last, which starts below the list's 216 px
      await page.keyboard.press('ArrowUp');
      const last = await where();
      ctx.equal(last.text, await page.locator('.email-suggest > *').last().textContent(), 'Up wraps to the last entry');
      ctx.assert(last.inside, `the highlighted ${last.text} lies outside the list's visible part`);
      await ctx.screenshot(page, 'email-suggest-last');
      // last → first, back at the top
      await page.keyboard.press('ArrowDown');
      const first = await where();
      ctx.equal(first.text, await page.locator('.email-suggest > *').first().textContent(), 'Down wraps to the first');
      ctx.assert(first.inside, `the highlighted ${first.text} lies outside the list's visible part`);
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('Enter');
      ctx.equal(await page.inputValue('#auth-email'), last.text, 'Enter picks the entry that was shown');
    },
  },
  {
    name: 'registration with numbered retries and the code countdown',
    async run(page, ctx) {
      await ctx.boot(page, frameHandler);
      await page.getByRole('button', { name: '立即注册' }).click();
      await typeEmail(page, '#auth-email', 'carol.long.name.here@qq.com');
      ctx.equal(await page.inputValue('#auth-username'), 'carol.long.name.he', 'name from e-mail');
      await page.getByRole('button', { name: '发送验证码' }).click();
      await page.locator('.code-btn', { hasText: /^(60|59)s$/ }).waitFor();
      ctx.assert(await page.locator('.code-btn').isDisabled(), 'code button disabled during countdown');
      await page.fill('#auth-code', ' 654321 ');
      await page.fill('#auth-password', 'abcdEFGH');
      await page.getByText('密码需至少 8 位，且包含大写字母、小写字母和数字').waitFor();
      ctx.assert(await page.getByRole('button', { name: '注册并登录' }).isDisabled(), 'weak password blocks');
      await page.fill('#auth-password', 'abcdEFG1');
      await ctx.screenshot(page, 'auth-register-form');
      await page.getByRole('button', { name: '注册并登录' }).click();
      await page.locator('.app').waitFor();
      const calls = (await ctx.calls(page, 'register')).map((c) => c.args);
      ctx.equal(
        calls.map((a) => a.username),
        ['carol.long.name.he', 'carol.long.name.he1', 'carol.long.name.he2'],
        'names tried',
      );
      ctx.equal(
        calls[0],
        {
          username: 'carol.long.name.he',
          email: 'carol.long.name.here@qq.com',
          password: 'abcdEFG1',
          verificationCode: '654321',
        },
        'first call',
      );
      ctx.equal(await page.locator('.pn').textContent(), 'carol.long.name.he2', 'name line');
      ctx.equal(
        (await ctx.calls(page, 'send_verification_code')).map((c) => c.args),
        [{ email: 'carol.long.name.here@qq.com' }],
        'code mail',
      );
    },
  },
  {
    name: 'reset with a pasted link, then sign in with the new password',
    async run(page, ctx) {
      await ctx.boot(page, frameHandler, { storage: { tamri_last_email: 'old@qq.com' } });
      await page.getByRole('button', { name: '忘记密码？' }).click();
      ctx.equal(await page.inputValue('#auth-reset-email'), 'old@qq.com', 'reset e-mail from storage');
      await page.getByRole('button', { name: '发送重置邮件' }).click();
      await page.getByText('重置邮件已发送，请查收邮箱，并把邮件里的整段链接粘贴到下方输入框').waitFor();
      await page.fill('#auth-reset-email', '');
      await page.fill('#auth-reset-link', 'https://gw.example/user/reset?email=dave%40163.com&token=tok%2B1');
      await page.getByRole('button', { name: '重置密码' }).click();
      await page.locator('.new-pwd', { hasText: 'Gen3rated9' }).waitFor();
      ctx.equal(
        (await ctx.calls(page, 'reset_password')).map((c) => c.args),
        [{ email: 'dave@163.com', token: 'tok+1' }],
        'reset call',
      );
      ctx.equal(
        await page.locator('.new-pwd').evaluate((el) => getComputedStyle(el).userSelect),
        'text',
        'new password selectable',
      );
      await ctx.screenshot(page, 'auth-reset-done');
      await page.getByRole('button', { name: '用新密码登录' }).click();
      ctx.equal(await page.inputValue('#auth-email'), 'dave@163.com', 'sign-in e-mail');
      ctx.equal(await page.inputValue('#auth-password'), 'Gen3rated9', 'sign-in password');
      await page.getByRole('button', { name: '登录' }).click();
      await page.locator('.app').waitFor();
      ctx.equal(
        (await ctx.calls(page, 'login')).map((c) => c.args.password),
        ['Gen3rated9'],
        'login password',
      );
    },
  },
  {
    name: 'an expired reset link shows the fixed text',
    async run(page, ctx) {
      await ctx.boot(page, (cmd) =>
        cmd === 'validate_session'
          ? { resolve: null }
          : cmd === 'reset_password'
            ? { reject: { code: 'error', message: 'Token Expired' } }
            : undefined,
      );
      await page.getByRole('button', { name: '忘记密码？' }).click();
      await typeEmail(page, '#auth-reset-email', 'bob@qq.com');
      await page.fill('#auth-reset-link', 'bareToken');
      await page.getByRole('button', { name: '重置密码' }).click();
      await page.locator('.banner.red', { hasText: '重置链接已失效或已过期' }).waitFor();
    },
  },
];
