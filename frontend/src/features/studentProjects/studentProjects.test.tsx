// The projects screen against the loopback fake of the hosted service.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { startLearningFakes, userIdOf, type LearningFakes } from '@/test/learningFakes';

let f: LearningFakes;
let Screen: typeof import('./components/StudentProjectsScreen').StudentProjectsScreen;

beforeAll(async () => {
  f = await startLearningFakes({ student_projects: [], project_roadmap_progress: [] });
  Screen = (await import('./components/StudentProjectsScreen')).StudentProjectsScreen;
}, 120000);
afterAll(() => f.close());
afterEach(() => f.reset());

const ODD_ID = '../x&project_id=eq.other';

function seed(uid: string) {
  f.hosted.setTable('student_projects', [
    {
      id: 'old',
      user_id: uid,
      name: 'Old one',
      tagline: null,
      description: null,
      project_type: null,
      created_at: '2026-01-01T00:00:00Z',
    },
    {
      id: ODD_ID,
      user_id: uid,
      name: '<b>New</b>',
      tagline: 'A tagline',
      description: 'Long text',
      project_type: 'saas',
      created_at: '2026-06-01T00:00:00Z',
    },
    { id: 'theirs', user_id: 'someone-else', name: 'Not mine', created_at: '2026-07-01T00:00:00Z' },
  ]);
  f.hosted.setTable('project_roadmap_progress', [
    { project_id: ODD_ID, template_slug: 'mvp', item_id: 'build.api.auth', checked_at: '2026-06-02' },
    { project_id: ODD_ID, template_slug: 'mvp', item_id: 'launch', checked_at: '2026-06-03' },
    { project_id: 'other', template_slug: 'mvp', item_id: 'launch', checked_at: '2026-06-03' },
  ]);
}

const rows = () => screen.queryAllByTestId('project-row');
const marks = () => screen.queryAllByTestId('roadmap-mark').map((m) => m.textContent);

describe('projects', () => {
  it('without a learner shows the projects sign-in text', () => {
    render(<Screen />);
    expect(screen.getByText('Sign in to see your projects')).toBeTruthy();
  });

  it("lists only the learner's projects newest first with status chips, names as text", async () => {
    await f.signIn();
    seed(userIdOf(f));
    render(<Screen />);
    await waitFor(() => expect(rows()).toHaveLength(2));
    expect(rows().map((r) => r.textContent)).toEqual(['<b>New</b>ЧерновикA tagline', 'Old oneИдея']);
    expect(document.querySelector('li b')).toBeNull();
    const req = f.hosted.requests.find((r) => r.path === '/rest/v1/student_projects');
    expect(req?.query.user_id).toBe(`eq.${userIdOf(f)}`);
    expect(req?.query.order).toBe('created_at.desc');
  });

  it('shows the empty text for no projects and a retry for a failed load', async () => {
    await f.signIn();
    f.hosted.setTable('student_projects', []);
    f.hosted.script('/rest/v1/student_projects', { status: 500, json: { message: 'down' } });
    render(<Screen />);
    await waitFor(() => expect(screen.getByRole('alert')).toBeTruthy());
    expect(screen.queryByText('У тебя пока нет проектов')).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await waitFor(() => expect(screen.getByText('У тебя пока нет проектов')).toBeTruthy());
  });

  it('opens a project with an odd id: marks of that project only, dots as › , removes a mark, back to the list', async () => {
    await f.signIn();
    seed(userIdOf(f));
    render(<Screen />);
    await waitFor(() => expect(rows()).toHaveLength(2));
    const user = userEvent.setup();
    await user.click(rows()[0]);
    await waitFor(() => expect(marks()).toHaveLength(2));
    expect(marks()).toEqual(['build › api › auth', 'launch']);
    expect(screen.getByTestId('marks-count').textContent).toBe('2 выполнено');
    expect(screen.getByText('Long text')).toBeTruthy();

    await user.click(screen.getAllByTestId('roadmap-mark')[1]);
    await waitFor(() => expect(marks()).toEqual(['build › api › auth']));
    // Only that mark's row left the table, the other project's identical mark stayed.
    expect(f.hosted.table('project_roadmap_progress').map((r) => `${r.project_id}/${r.item_id}`)).toEqual([
      `${ODD_ID}/build.api.auth`,
      'other/launch',
    ]);
    await user.click(screen.getAllByTestId('roadmap-mark')[0]);
    await waitFor(() => expect(screen.getByText('Начни отмечать выполненные пункты в программе')).toBeTruthy());
    expect(screen.getByTestId('marks-count').textContent).toBe('0 выполнено');

    await user.click(screen.getByRole('button', { name: /Все проекты/ }));
    expect(rows()).toHaveLength(2);
  });

  it.each([
    ['refused', true],
    ['matched no row (gone already)', false],
  ])('keeps a mark when its delete is %s', async (_name, refuse) => {
    await f.signIn();
    seed(userIdOf(f));
    render(<Screen />);
    await waitFor(() => expect(rows()).toHaveLength(2));
    const user = userEvent.setup();
    await user.click(rows()[0]);
    await waitFor(() => expect(marks()).toHaveLength(2));
    if (refuse)
      f.hosted.script('DELETE /rest/v1/project_roadmap_progress', {
        status: 403,
        json: { message: 'permission denied' },
      });
    else f.hosted.setTable('project_roadmap_progress', []);
    await user.click(screen.getAllByTestId('roadmap-mark')[1]);
    await waitFor(() => expect(screen.getByText('The mark could not be removed')).toBeTruthy());
    expect(marks()).toHaveLength(2);
    expect(screen.getByTestId('marks-count').textContent).toBe('2 выполнено');
  });
});
