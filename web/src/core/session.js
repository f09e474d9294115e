import { commands } from '../commands.js';

// Signs out even when the native logout fails: the page must not stay in a
// signed-in frame the user asked to leave.
export async function signOut(clearAccount) {
  try {
    await commands.logout();
  } catch {
    // ignored on purpose
  }
  clearAccount();
}
