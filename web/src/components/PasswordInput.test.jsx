import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import PasswordInput from './PasswordInput.jsx';

function Owned() {
  const [v, setV] = useState('');
  return <PasswordInput value={v} onChange={setV} placeholder="请输入密码" />;
}

describe('PasswordInput', () => {
  it('shows and hides the typed password; the tooltip follows', async () => {
    const user = userEvent.setup();
    render(<Owned />);
    const field = screen.getByPlaceholderText('请输入密码');
    await user.type(field, ' Secret1 ');
    expect(field).toHaveValue(' Secret1 ');
    expect(field).toHaveAttribute('type', 'password');
    expect(field).toHaveAttribute('autocomplete', 'current-password');

    await user.click(screen.getByTitle('显示密码'));
    expect(field).toHaveAttribute('type', 'text');
    expect(field).toHaveValue(' Secret1 ');

    await user.click(screen.getByTitle('隐藏密码'));
    expect(field).toHaveAttribute('type', 'password');
    expect(screen.getByTitle('显示密码')).toBeInTheDocument();
  });
});
