export { OnboardingWizard, type OnboardingWizardProps } from './components/OnboardingWizard';
